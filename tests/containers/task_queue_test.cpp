/*
 * Drives the task queue through its C functions, with small key-and-sequence items copied in and
 * out as raw bytes. A queue starts without a compare function and gives items back in push order;
 * setting one on the queue makes push place them by key. The fixed tests compare popped items with
 * a written list, and the last test runs thousands of random steps beside a vector that models the
 * queue. The release callback writes to a list shared by the whole file, so a test that reads it
 * has to clear it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container_check.h"
#include "containers/task_queue.h"

namespace swl {
namespace {

struct item {
    uint32_t key;
    uint32_t seq; // push order, to tell equal keys apart
};
static_assert(sizeof(item) == 8);

bool operator==(const item& a, const item& b) {
    return a.key == b.key && a.seq == b.seq;
}

// Positive sends the new element past the queued one; zero or negative puts it in front. The items
// are copied out because a void pointer promises no alignment. Keys are compared, not subtracted:
// 0 - 0x80000001 wraps to 0x7FFFFFFF, which as an int has the wrong sign.
int ascending_key(const void* new_element, const void* queued) {
    item a, b;
    std::memcpy(&a, new_element, sizeof a);
    std::memcpy(&b, queued, sizeof b);
    return a.key > b.key ? 1 : (a.key < b.key ? -1 : 0);
}

// Global because the release callback receives the element and no context pointer.
std::vector<item> released;
void record_release(void* element) {
    item it;
    std::memcpy(&it, element, sizeof it);
    released.push_back(it);
}

task_queue_ptr make_queue(task_compare_fn compare = nullptr) {
    task_queue_ptr q(task_queue_create(sizeof(item)));
    if (q)
        q->compare = compare;
    return q;
}

// Pops until the first refusal, so the queue is empty afterwards and any check of its count has to
// come before.
std::vector<item> drain(task_queue* q) {
    std::vector<item> out;
    item it;
    while (task_queue_pop(q, &it) == 0)
        out.push_back(it);
    return out;
}

TEST(TaskQueue, WithoutCompareIsFirstInFirstOut) {
    task_queue_ptr q = make_queue();
    for (item it : {item{'A', 0}, item{'B', 1}, item{'C', 2}})
        ASSERT_EQ(task_queue_push(q.get(), &it), 0);
    EXPECT_EQ(q->count, 3);
    EXPECT_EQ(drain(q.get()), (std::vector<item>{{'A', 0}, {'B', 1}, {'C', 2}}));
}

TEST(TaskQueue, CompareOrdersAndPutsTheNewestOfEqualsFirst) {
    // The queue grows as 5, then 1 5, then 1 3 5; the second 3 stops at the first element it does
    // not exceed, so seq 3 lands ahead of seq 2.
    task_queue_ptr q = make_queue(ascending_key);
    for (item it : {item{5, 0}, item{1, 1}, item{3, 2}, item{3, 3}}) {
        ASSERT_EQ(task_queue_push(q.get(), &it), 0);
        ASSERT_EQ(test::check_queue(q.get()), "");
    }
    EXPECT_EQ(drain(q.get()), (std::vector<item>{{1, 1}, {3, 3}, {3, 2}, {5, 0}}));
}

TEST(TaskQueue, PoppingTheOnlyElementEmptiesTheQueue) {
    task_queue_ptr q = make_queue();
    item it{7, 0};
    ASSERT_EQ(task_queue_push(q.get(), &it), 0);
    item out{};
    ASSERT_EQ(task_queue_pop(q.get(), &out), 0);
    EXPECT_EQ(out, it);
    EXPECT_EQ(q->head, nullptr);
    EXPECT_EQ(q->tail, nullptr);
    EXPECT_EQ(q->count, 0);

    // A push into an emptied queue has to set both ends again; an end still pointing at the popped
    // element would show up here.
    item next{8, 1};
    ASSERT_EQ(task_queue_push(q.get(), &next), 0);
    EXPECT_EQ(q->head, q->tail);
    EXPECT_EQ(test::check_queue(q.get()), "");
}

TEST(TaskQueue, MissingOrEmptyQueueRefusesWithoutEffect) {
    item it{1, 2};
    EXPECT_EQ(task_queue_push(nullptr, &it), 1);
    EXPECT_EQ(task_queue_pop(nullptr, &it), 1);
    task_queue_ptr q = make_queue();
    EXPECT_EQ(task_queue_pop(q.get(), &it), 1);
    // A refused pop leaves the caller's item as it was.
    EXPECT_EQ(it, (item{1, 2}));
    EXPECT_EQ(q->count, 0);
    task_queue_destroy(nullptr);
    EXPECT_EQ(task_queue_create(0), nullptr);
    EXPECT_EQ(task_queue_create(-8), nullptr);
}

TEST(TaskQueue, HasTasksIsFalseOnlyForAnExistingEmptyQueue) {
    task_queue_ptr empty = make_queue();
    task_queue_ptr one = make_queue();
    item it{1, 0};
    ASSERT_EQ(task_queue_push(one.get(), &it), 0);
    struct row {
        const char* name;
        const task_queue* queue;
        bool expected;
    };
    const row rows[] = {
        {"missing queue", nullptr, true},
        {"empty queue", empty.get(), false},
        {"queue with an element", one.get(), true},
    };
    for (const row& r : rows)
        EXPECT_EQ(queue_has_tasks(r.queue), r.expected) << r.name;
}

TEST(TaskQueue, DestroyReleasesEachRemainingElementOnce) {
    released.clear();
    task_queue_ptr q = make_queue();
    // Set after creation but before the pop, so a release made by the pop would be recorded too.
    q->release = record_release;
    for (item it : {item{1, 0}, item{2, 1}, item{3, 2}})
        ASSERT_EQ(task_queue_push(q.get(), &it), 0);
    item out;
    ASSERT_EQ(task_queue_pop(q.get(), &out), 0);
    EXPECT_TRUE(released.empty()) << "pop hands the element over without releasing it";
    // Resetting the owning pointer destroys the queue, which releases what is left from front to
    // back: seq 1, then seq 2.
    q.reset();
    EXPECT_EQ(released, (std::vector<item>{{2, 1}, {3, 2}}));
}

// Mixed pushes and pops against a plain vector, with the queue's structure
// checked after every step.
TEST(TaskQueue, RandomOperationsMatchAReferenceList) {
    struct row {
        const char* name;
        task_compare_fn compare;
    };
    const row rows[] = {
        {"first in first out", nullptr},
        {"ordered by key", ascending_key},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        task_queue_ptr q = make_queue(r.compare);
        std::vector<item> model;
        // The fixed seed makes a failing step repeatable and gives both rows the same sequence of
        // operations.
        std::mt19937 rng(7);
        for (uint32_t step = 0; step < 5000; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            if (rng() % 100 < 60) {
                // Sixteen keys make duplicates frequent, while the step number keeps every item
                // distinct, so a wrong order among equal keys is noticed.
                item it{static_cast<uint32_t>(rng() % 16), step};
                ASSERT_EQ(task_queue_push(q.get(), &it), 0);
                auto at = model.end();
                if (r.compare) {
                    at = model.begin();
                    // Stops at the first element that is not smaller, the same rule the queue
                    // follows, so a new item goes before its equals.
                    while (at != model.end() && r.compare(&it, &*at) > 0)
                        ++at;
                }
                model.insert(at, it);
            } else {
                item out{};
                // Pops are tried on an empty model too, where the queue must answer 1.
                ASSERT_EQ(task_queue_pop(q.get(), &out), model.empty() ? 1 : 0);
                if (!model.empty()) {
                    ASSERT_EQ(out, model.front());
                    model.erase(model.begin());
                }
            }
            ASSERT_EQ(test::check_queue(q.get()), "");
            ASSERT_EQ(q->count, static_cast<int>(model.size()));
        }
        EXPECT_EQ(drain(q.get()), model);
    }
}

} // namespace
} // namespace swl
