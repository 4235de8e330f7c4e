// Structural checks for tests: every invariant the containers promise,
// reported as one readable failure text (empty when all hold).
#pragma once

#include <cstdint>
#include <string>

#include "containers/record_tree.h"
#include "containers/task_queue.h"

namespace swl::test {

struct tree_report {
    std::string fault; // empty when every invariant holds
    int count = 0;
};

namespace detail {

inline const void* own_bytes(const void* node, size_t header) {
    return static_cast<const unsigned char*>(node) + header;
}

// Height of the subtree; on a fault, records it and stops looking further.
inline int check_subtree(const record_tree* tree, const tree_node* node, const void** prev,
                         tree_report* out) {
    if (!node || !out->fault.empty())
        return 0;
    if (node->record != own_bytes(node, sizeof(tree_node)))
        out->fault = "record outside its node";
    int left = check_subtree(tree, node->left, prev, out);
    if (!out->fault.empty())
        return 0;
    if (*prev && tree->compare(*prev, node->record) >= 0)
        out->fault = "in-order keys not ascending";
    *prev = node->record;
    ++out->count;
    int right = check_subtree(tree, node->right, prev, out);
    if (!out->fault.empty())
        return 0;
    if (node->balance != right - left)
        out->fault = "balance " + std::to_string(node->balance) + " but heights differ by " +
                     std::to_string(right - left);
    else if (node->balance < -1 || node->balance > 1)
        out->fault = "subtree out of balance";
    return 1 + (left > right ? left : right);
}

} // namespace detail

inline tree_report check_tree(const record_tree* tree) {
    tree_report out;
    const void* prev = nullptr;
    detail::check_subtree(tree, tree->root, &prev, &out);
    return out;
}

// Empty when count, head, tail and every node agree.
inline std::string check_queue(const task_queue* queue) {
    if ((queue->head == nullptr) != (queue->tail == nullptr))
        return "head and tail disagree";
    int nodes = 0;
    const task_node* last = nullptr;
    for (const task_node* n = queue->head; n; n = n->next) {
        if (n->element != detail::own_bytes(n, sizeof(task_node)))
            return "element outside its node";
        last = n;
        if (++nodes > queue->count)
            break;
    }
    if (nodes != queue->count)
        return "count " + std::to_string(queue->count) + ", nodes " + std::to_string(nodes) +
               " or more";
    if (last != queue->tail)
        return "tail is not the last node";
    return {};
}

} // namespace swl::test
