/*
 * Removes a record by descending recursively to its key, then repairs balances while the recursion
 * returns. Each call gets the address of the link that leads to its subtree, so unlinking or
 * rotating rewrites the parent's pointer, or the root, in place. shrunk carries the news upwards:
 * while it is 1 the subtree below has lost a level and the parent must adjust, and it drops to 0
 * once a subtree keeps its height.
 */
#include <cstdlib>
#include <cstring>

#include "containers/record_tree.h"

namespace swl {
namespace {

// The left subtree of *link became one level shorter.
void shrunk_left(tree_node** link, int* shrunk) {
    tree_node* x = *link;
    if (x->balance == -1) {
        // The deeper side shrank, so this subtree is shorter too and shrunk stays 1 for the
        // parent.
        x->balance = 0;
        return;
    }
    if (x->balance == 0) {
        // The right side still gives the old height, so ancestors need no change.
        x->balance = +1;
        *shrunk = 0;
        return;
    }
    // The right side is now two levels deeper, so r exists and a rotation is due.
    tree_node* r = x->right;
    if (r->balance >= 0) {
        x->right = r->left;
        r->left = x;
        *link = r;
        // With r at +1 the rotated subtree ends one level shorter and the repair goes on above.
        // With r at 0 its height is kept, which ends the repair.
        if (r->balance == +1) {
            x->balance = 0;
            r->balance = 0;
        } else {
            x->balance = +1;
            r->balance = -1;
            *shrunk = 0;
        }
        return;
    }
    tree_node* g = r->left;
    x->right = g->left;
    r->left = g->right;
    g->left = x;
    g->right = r;
    // g's children are split between x and r. If g was +1, x received the shorter left one and
    // becomes -1, while r is level. Both lines need g's old balance, so it is reset last.
    x->balance = g->balance == +1 ? -1 : 0;
    r->balance = g->balance == -1 ? +1 : 0;
    g->balance = 0;
    *link = g;
}

// The right subtree of *link became one level shorter.
void shrunk_right(tree_node** link, int* shrunk) {
    tree_node* x = *link;
    if (x->balance == +1) {
        x->balance = 0;
        return;
    }
    if (x->balance == 0) {
        x->balance = -1;
        *shrunk = 0;
        return;
    }
    // Mirror image of shrunk_left from here on.
    tree_node* l = x->left;
    if (l->balance <= 0) {
        x->left = l->right;
        l->right = x;
        *link = l;
        if (l->balance == -1) {
            x->balance = 0;
            l->balance = 0;
        } else {
            x->balance = -1;
            l->balance = +1;
            *shrunk = 0;
        }
        return;
    }
    tree_node* g = l->right;
    x->left = g->right;
    l->right = g->left;
    g->right = x;
    g->left = l;
    x->balance = g->balance == -1 ? +1 : 0;
    l->balance = g->balance == +1 ? -1 : 0;
    g->balance = 0;
    *link = g;
}

// Unlinks the rightmost node below *link, rebalancing on the way back.
tree_node* detach_rightmost(tree_node** link, int* shrunk) {
    tree_node* node = *link;
    // The rightmost node can still have a left child, which moves up into its place.
    if (!node->right) {
        *link = node->left;
        *shrunk = 1;
        return node;
    }
    tree_node* rightmost = detach_rightmost(&node->right, shrunk);
    if (*shrunk)
        shrunk_right(link, shrunk);
    return rightmost;
}

// The node keeps its place and takes its in-order predecessor's record, so
// destroy runs on the deleted record only.
void delete_with_two_children(const record_tree* tree, tree_node** link, int* shrunk) {
    // Kept in a local because shrunk_left may rotate another node into *link, while the record to
    // replace stays in this one.
    tree_node* node = *link;
    tree_node* pred = detach_rightmost(&node->left, shrunk);
    if (*shrunk)
        shrunk_left(link, shrunk);
    if (tree->destroy)
        tree->destroy(node->record);
    // Bytes are copied rather than the record pointer, which must keep pointing into its own
    // block.
    std::memcpy(node->record, pred->record, static_cast<size_t>(tree->record_size));
    std::free(pred);
}

int delete_at(const record_tree* tree, tree_node** link, const void* key, int* shrunk) {
    tree_node* node = *link;
    // Not found: shrunk is still 0, so no caller rebalances.
    if (!node)
        return 1;
    int c = tree->compare(key, node->record);
    if (c < 0) {
        int result = delete_at(tree, &node->left, key, shrunk);
        if (*shrunk)
            shrunk_left(link, shrunk);
        return result;
    }
    if (c > 0) {
        int result = delete_at(tree, &node->right, key, shrunk);
        if (*shrunk)
            shrunk_right(link, shrunk);
        return result;
    }
    if (node->left && node->right) {
        delete_with_two_children(tree, link, shrunk);
        return 0;
    }
    *link = node->left ? node->left : node->right;
    *shrunk = 1;
    if (tree->destroy)
        tree->destroy(node->record);
    std::free(node);
    return 0;
}

} // namespace

int tree_delete(record_tree* tree, const void* key) noexcept {
    if (!tree)
        return 1;
    int shrunk = 0;
    return delete_at(tree, &tree->root, key, &shrunk);
}

} // namespace swl
