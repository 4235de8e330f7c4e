/*
 * Adds a record by descending to the empty link where its key belongs, or overwrites the record
 * that has an equal key. While the recursion returns, grew tells each level whether the subtree
 * below gained a level, and grew_left or grew_right then updates the balance or rotates. A
 * rotation restores the height from before the insertion and clears grew, so one insertion rotates
 * at most once.
 */
#include <cstdlib>
#include <cstring>

#include "containers/record_tree.h"

namespace swl {
namespace {

// The node's header and its record in one block; nullptr when the size is
// unusable, overflows, or memory is exhausted.
tree_node* new_tree_node(int32_t record_size, const void* record) {
    size_t block = 0;
    if (record_size <= 0 ||
        __builtin_add_overflow(sizeof(tree_node), static_cast<size_t>(record_size), &block))
        return nullptr;
    auto* node = static_cast<tree_node*>(std::malloc(block));
    if (!node)
        return nullptr;
    node->record = reinterpret_cast<unsigned char*>(node) + sizeof(tree_node);
    node->left = node->right = nullptr;
    node->balance = 0;
    std::memcpy(node->record, record, static_cast<size_t>(record_size));
    return node;
}

// The left subtree of *link grew by one level.
void grew_left(tree_node** link, int* grew) {
    tree_node* node = *link;
    if (node->balance == +1) {
        // The shallower side caught up, so the height is unchanged and the ancestors are left
        // alone.
        node->balance = 0;
        *grew = 0;
        return;
    }
    if (node->balance == 0) {
        // This subtree is now one level taller, so grew stays 1.
        node->balance = -1;
        return;
    }
    tree_node* l = node->left;
    // l has just grown, so it leans one way or the other. Inserting 30, 20, 10 gives the straight
    // case: 20 moves up with 10 and 30 below it, all at balance 0.
    if (l->balance == -1) {
        node->left = l->right;
        l->right = node;
        node->balance = 0;
        l->balance = 0;
        *link = l;
    } else {
        // The bent case, as with 30, 10, 20: the middle node g moves above both, handing its left
        // child to l and its right one to node.
        tree_node* g = l->right;
        l->right = g->left;
        node->left = g->right;
        g->left = l;
        g->right = node;
        // If g leaned left, node received its shorter right child and ends at +1. g's balance is
        // read here before it is cleared.
        node->balance = g->balance == -1 ? +1 : 0;
        l->balance = g->balance == +1 ? -1 : 0;
        g->balance = 0;
        *link = g;
    }
    *grew = 0;
}

// The right subtree of *link grew by one level.
void grew_right(tree_node** link, int* grew) {
    tree_node* node = *link;
    if (node->balance == -1) {
        node->balance = 0;
        *grew = 0;
        return;
    }
    if (node->balance == 0) {
        node->balance = +1;
        return;
    }
    // Mirror image of grew_left from here on.
    tree_node* r = node->right;
    if (r->balance == +1) {
        node->right = r->left;
        r->left = node;
        node->balance = 0;
        r->balance = 0;
        *link = r;
    } else {
        tree_node* g = r->left;
        r->left = g->right;
        node->right = g->left;
        g->right = r;
        g->left = node;
        node->balance = g->balance == +1 ? -1 : 0;
        r->balance = g->balance == -1 ? +1 : 0;
        g->balance = 0;
        *link = g;
    }
    *grew = 0;
}

int insert_at(record_tree* tree, tree_node** link, const void* record, int* grew) {
    tree_node* node = *link;
    if (!node) {
        node = new_tree_node(tree->record_size, record);
        if (!node)
            return 1;
        *link = node;
        *grew = 1;
        return 0;
    }
    int c = tree->compare(record, node->record);
    // An equal key changes no links or balances, and the new bytes fit because a tree has one
    // record size.
    if (c == 0) {
        if (tree->destroy)
            tree->destroy(node->record);
        std::memcpy(node->record, record, static_cast<size_t>(tree->record_size));
        *grew = 0;
        return 0;
    }
    int result = insert_at(tree, c < 0 ? &node->left : &node->right, record, grew);
    // A failed allocation passes straight up before any balance is touched.
    if (result != 0 || *grew == 0)
        return result;
    if (c < 0)
        grew_left(link, grew);
    else
        grew_right(link, grew);
    return 0;
}

} // namespace

int tree_insert(record_tree* tree, const void* record) noexcept {
    if (!tree)
        return 1;
    int grew = 0;
    return insert_at(tree, &tree->root, record, &grew);
}

} // namespace swl
