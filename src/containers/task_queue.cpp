/*
 * Each element lives in the heap block of its own node: push copies the caller's bytes in, pop
 * copies them out of the head and frees the block, and destroy frees whatever is still linked.
 * Without compare, push links at the tail; with it, push walks from the head to the element's
 * place. head and tail are null together, and count moves with every link and unlink.
 */
#include "containers/task_queue.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace swl {
namespace {

// The node's header and its element in one block; nullptr when the size is
// unusable, overflows, or memory is exhausted.
task_node* new_task_node(int32_t element_size, const void* element) {
    size_t block = 0;
    if (element_size <= 0 ||
        __builtin_add_overflow(sizeof(task_node), static_cast<size_t>(element_size), &block))
        return nullptr;
    auto* node = static_cast<task_node*>(std::malloc(block));
    if (!node)
        return nullptr;
    node->next = nullptr;
    node->element = reinterpret_cast<unsigned char*>(node) + sizeof(task_node);
    std::memcpy(node->element, element, static_cast<size_t>(element_size));
    return node;
}

} // namespace

task_queue* task_queue_create(int32_t element_size) noexcept {
    if (element_size <= 0)
        return nullptr;
    auto* queue = new (std::nothrow) task_queue{};
    if (queue)
        queue->element_size = element_size;
    return queue;
}

int task_queue_push(task_queue* queue, const void* element) noexcept {
    if (!queue)
        return 1;
    task_node* node = new_task_node(queue->element_size, element);
    // Nothing has been relinked yet, so a failed allocation leaves the list as it was.
    if (!node)
        return 1;
    if (!queue->head) {
        queue->head = queue->tail = node;
        ++queue->count;
        return 0;
    }
    if (queue->compare) {
        // In front of the first element it does not belong after, so the
        // newest of equal elements comes first.
        task_node* prev = nullptr;
        task_node* cur = queue->head;
        // With 10, 20, 20 queued and an ascending compare, a new 20 stops at the first 20 and
        // lands right after 10.
        while (cur && queue->compare(node->element, cur->element) > 0) {
            prev = cur;
            cur = cur->next;
        }
        // tail stays put, since the old head still follows the new node.
        if (!prev) {
            node->next = queue->head;
            queue->head = node;
            ++queue->count;
            return 0;
        }
        if (cur) {
            prev->next = node;
            node->next = cur;
            ++queue->count;
            return 0;
        }
    }
    // Reached without compare, or when the element belongs after all queued ones. The empty case
    // returned earlier, so tail is not null.
    queue->tail->next = node;
    queue->tail = node;
    ++queue->count;
    return 0;
}

int task_queue_pop(task_queue* queue, void* out) noexcept {
    if (!queue || !queue->head)
        return 1;
    task_node* node = queue->head;
    std::memcpy(out, node->element, static_cast<size_t>(queue->element_size));
    queue->head = node->next;
    // The only node was taken, and tail would otherwise point into the block freed below.
    if (!queue->head)
        queue->tail = nullptr;
    --queue->count;
    std::free(node);
    return 0;
}

void task_queue_destroy(task_queue* queue) noexcept {
    if (!queue)
        return;
    for (task_node* node = queue->head; node;) {
        // Read before the free, which takes the link with it.
        task_node* next = node->next;
        if (queue->release)
            queue->release(node->element);
        std::free(node);
        node = next;
    }
    delete queue;
}

bool queue_has_tasks(const task_queue* queue) noexcept {
    return !queue || queue->head;
}

} // namespace swl
