// Singly linked queue of fixed-size elements copied in by value. First-in
// first-out unless a compare function places each new element in order.
// No lock of its own: the owner guards every instance.
#pragma once

#include <cstdint>
#include <memory>

namespace swl {

// > 0 when new_element belongs after queued.
using task_compare_fn = int (*)(const void* new_element, const void* queued);
using task_release_fn = void (*)(void* element);

// One heap block: these two fields, then element-size bytes of element.
struct task_node {
    task_node* next;
    void* element; // points at this block's own trailing bytes
};

struct task_queue {
    task_node* head;
    task_node* tail;
    int32_t element_size;
    task_compare_fn compare; // optional, set by the owner after create
    task_release_fn release; // optional, called on each element at destroy
    int32_t count;
};

// nullptr when memory is exhausted or element_size is not positive.
task_queue* task_queue_create(int32_t element_size) noexcept;
// 0 when a copy of element_size bytes was queued; 1 for a missing queue or a
// failed allocation (the queue is then unchanged).
int task_queue_push(task_queue* queue, const void* element) noexcept;
// Copies the head element into out and unlinks it: 0. A missing or empty
// queue gives 1 and leaves out untouched.
int task_queue_pop(task_queue* queue, void* out) noexcept;
// Releases every element (release first, when set) and the queue itself.
void task_queue_destroy(task_queue* queue) noexcept;

// False only for an existing, empty queue: a missing queue counts as busy.
bool queue_has_tasks(const task_queue* queue) noexcept;

struct task_queue_deleter {
    void operator()(task_queue* queue) const noexcept { task_queue_destroy(queue); }
};
using task_queue_ptr = std::unique_ptr<task_queue, task_queue_deleter>;

} // namespace swl
