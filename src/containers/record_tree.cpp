/*
 * Searches, walks and frees a binary tree of fixed-size records ordered by a caller-supplied
 * comparison. The comparison takes the key first and the record second, and its sign steers the
 * search left or right. A walk pushes the records into a queue from leftmost to rightmost.
 */
#include "containers/record_tree.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace swl {
namespace {

// Little-endian on every platform, so ordered walks do not depend on the host.
uint32_t leading_le32(const void* bytes) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

int walk_into(const tree_node* node, task_queue* queue) {
    // Recursion handles left subtrees while the loop follows right links, so stack depth grows
    // only with left descents.
    for (; node; node = node->right) {
        if (walk_into(node->left, queue) != 0)
            return 1;
        // The first failed push ends the whole walk, and nothing here takes back the records
        // queued before it.
        if (task_queue_push(queue, node->record) != 0)
            return 1;
    }
    return 0;
}

} // namespace

int compare_text_key(const void* key, const void* record) noexcept {
    const auto* k = static_cast<const unsigned char*>(key);
    const auto* r = static_cast<const unsigned char*>(record);
    for (;; ++k, ++r) {
        // Bytes compare as unsigned, and a text sorts before a longer one that begins with it;
        // both need a terminating zero.
        if (*k != *r)
            return *k < *r ? -1 : 1;
        if (*k == 0)
            return 0;
    }
}

int compare_u32_key(const void* key, const void* record) noexcept {
    uint32_t k = leading_le32(key);
    uint32_t r = leading_le32(record);
    // Comparing keeps the order right where subtracting would wrap: 0 minus 0xFFFFFFFF gives 1.
    return k > r ? 1 : (k < r ? -1 : 0);
}

record_tree* tree_create(int32_t record_size, tree_compare_fn compare) noexcept {
    if (record_size <= 0 || !compare)
        return nullptr;
    auto* tree = new (std::nothrow) record_tree{};
    if (!tree)
        return nullptr;
    tree->record_size = record_size;
    tree->compare = compare;
    return tree;
}

int tree_find(const record_tree* tree, void* key_buffer) noexcept {
    if (!tree)
        return 1;
    for (const tree_node* node = tree->root; node;) {
        int c = tree->compare(key_buffer, node->record);
        if (c == 0) {
            // The buffer is both key and result, so it must have room for record_size bytes even
            // when the key is shorter.
            std::memcpy(key_buffer, node->record, static_cast<size_t>(tree->record_size));
            return 0;
        }
        node = c < 0 ? node->left : node->right;
    }
    return 1;
}

int tree_walk(const record_tree* tree, task_queue* queue) noexcept {
    // A queue with larger elements would read past every record.
    if (!tree || !queue || queue->element_size > tree->record_size)
        return 1;
    return walk_into(tree->root, queue);
}

void tree_free(tree_node* node, tree_destroy_fn destroy) noexcept {
    if (!node)
        return;
    tree_free(node->left, destroy);
    tree_free(node->right, destroy);
    if (destroy)
        destroy(node->record);
    // Nodes must come from malloc, whereas the tree itself comes from new and is deleted.
    std::free(node);
}

void tree_destroy(record_tree* tree) noexcept {
    if (!tree)
        return;
    tree_free(tree->root, tree->destroy);
    delete tree;
}

bool tree_has_records(const record_tree* tree) noexcept {
    return tree && tree->root;
}

} // namespace swl
