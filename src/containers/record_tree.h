// Height-balanced (AVL) tree of fixed-size records copied in by value; the
// key is the leading part of each record. No lock of its own: the owner
// guards every instance.
#pragma once

#include <cstdint>
#include <memory>

#include "containers/task_queue.h"

namespace swl {

// < 0 when key sorts before record, 0 when equal, > 0 when after.
using tree_compare_fn = int (*)(const void* key, const void* record);
// Called on stored bytes that are overwritten or released.
using tree_destroy_fn = void (*)(void* record);

// One heap block: these four fields, then record-size bytes of record.
struct tree_node {
    void* record; // points at this block's own trailing bytes
    tree_node* left;
    tree_node* right;
    int32_t balance; // height(right) - height(left): -1, 0 or +1
};

struct record_tree {
    tree_node* root;
    int32_t record_size;
    tree_compare_fn compare;
    tree_destroy_fn destroy; // optional, set by the owner after create
};

// Leading NUL-terminated texts compared as unsigned bytes: -1, 0 or 1. Both
// records must hold a NUL within their bytes.
int compare_text_key(const void* key, const void* record) noexcept;
// First 32-bit words compared as unsigned numbers: -1, 0 or 1.
int compare_u32_key(const void* key, const void* record) noexcept;

// nullptr when memory is exhausted, record_size is not positive or compare
// is missing.
record_tree* tree_create(int32_t record_size, tree_compare_fn compare) noexcept;
// Copies record_size bytes in; an equal key replaces the stored bytes in
// place (destroy on the old ones first). 0, or 1 for a missing tree or a
// failed allocation (the tree is then unchanged).
int tree_insert(record_tree* tree, const void* record) noexcept;
// 0 after copying the whole stored record over key_buffer (which must be a
// full record in size); 1 when not found, for a missing tree too, leaving
// key_buffer untouched.
int tree_find(const record_tree* tree, void* key_buffer) noexcept;
// 0 when removed; 1 when no record has the key or the tree is missing.
int tree_delete(record_tree* tree, const void* key) noexcept;
// Pushes a copy of every record, in ascending key order, into queue. 0, or 1
// when the tree or queue is missing, the queue's elements are larger than
// the records, or a push failed (the queue then holds a prefix).
int tree_walk(const record_tree* tree, task_queue* queue) noexcept;
// Post-order release of a subtree: destroy (when set) on each record, then
// its node.
void tree_free(tree_node* node, tree_destroy_fn destroy) noexcept;
// Releases every node and the tree itself.
void tree_destroy(record_tree* tree) noexcept;

// True when the tree exists and holds a record.
bool tree_has_records(const record_tree* tree) noexcept;

struct tree_deleter {
    void operator()(record_tree* tree) const noexcept { tree_destroy(tree); }
};
using tree_ptr = std::unique_ptr<record_tree, tree_deleter>;

} // namespace swl
