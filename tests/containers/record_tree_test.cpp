/*
 * Runs the record tree through inserts, finds, deletes, walks and teardown, and judges it by
 * return codes as well as by looking straight at its nodes. Small fixed-size records go in through
 * insert_keys; shape, node_with_key and check_tree then read the linked nodes, while walk_records
 * takes the contents back out through a task queue. Destroy calls are logged in one shared vector,
 * which make_u32_tree empties, so a test builds its tree before it looks at the log. The
 * comparison functions are also tested on raw buffers, and a long random run is held against
 * std::map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container_check.h"
#include "containers/record_tree.h"
#include "containers/task_queue.h"

namespace swl {
namespace {

// Same shape as the ping engine's records: a 32-bit key, then payload.
struct rec12 {
    // Must stay the first member: compare_u32_key reads the leading four bytes of a record as its
    // key.
    uint32_t key;
    uint32_t value;
    uint32_t extra;
};
// The size goes to tree_create and task_queue_create as the number of bytes per record, so the
// fields have to fill it without padding.
static_assert(sizeof(rec12) == 12);

bool operator==(const rec12& a, const rec12& b) {
    return a.key == b.key && a.value == b.value && a.extra == b.extra;
}

// Holds copies, so the values can still be compared after the tree has overwritten or freed the
// record. A tree going out of scope adds its remaining records here too.
std::vector<rec12> destroyed; // every record handed to record_destroy, in call order
void record_destroy(void* record) {
    // Records are raw bytes placed right behind a node header, so they are copied out instead of
    // being read through a cast pointer.
    rec12 r;
    std::memcpy(&r, record, sizeof r);
    destroyed.push_back(r);
}

tree_ptr make_u32_tree(bool with_destroy = true) {
    tree_ptr tree(tree_create(sizeof(rec12), compare_u32_key));
    if (tree && with_destroy)
        tree->destroy = record_destroy;
    // Drops what an earlier tree logged on its way out, for example the one from the previous row
    // of a table test.
    destroyed.clear();
    return tree;
}

// Sets value to ten times the key, so a test can predict a stored record from its key: key 4 is
// stored as {4, 40, 0}.
void insert_keys(record_tree* tree, const std::vector<uint32_t>& keys) {
    for (uint32_t k : keys) {
        rec12 r{k, k * 10, 0};
        // A failed ASSERT returns from this helper alone; the calling test goes on with the keys
        // inserted so far.
        ASSERT_EQ(tree_insert(tree, &r), 0) << "key " << k;
    }
}

uint32_t key_of(const tree_node* node) {
    rec12 r;
    std::memcpy(&r, node->record, sizeof r);
    return r.key;
}

// Pre-order key:balance text, e.g. "2:0(1:0,3:0)".
std::string shape(const tree_node* node) {
    // The dash keeps the side of a single child visible: 2 with just a left child 1 gives
    // "2:-1(1:0,-)", since balance is right height minus left height.
    if (!node)
        return "-";
    std::string s = std::to_string(key_of(node)) + ":" + std::to_string(node->balance);
    if (node->left || node->right)
        s += "(" + shape(node->left) + "," + shape(node->right) + ")";
    return s;
}

// Descends by unsigned key order, the order compare_u32_key gives, and returns null when the key
// is absent. Tests compare the returned pointers to tell whether a record still sits in the same
// node.
const tree_node* node_with_key(const tree_node* node, uint32_t key) {
    while (node && key_of(node) != key)
        node = key < key_of(node) ? node->left : node->right;
    return node;
}

std::vector<rec12> walk_records(const record_tree* tree) {
    task_queue_ptr queue(task_queue_create(sizeof(rec12)));
    // EXPECT, not ASSERT, because fatal assertions can't be used in a function that returns a
    // value.
    EXPECT_EQ(tree_walk(tree, queue.get()), 0);
    std::vector<rec12> out;
    rec12 r;
    // Pop returns nonzero once the queue is drained, which ends the loop.
    while (task_queue_pop(queue.get(), &r) == 0)
        out.push_back(r);
    return out;
}

TEST(RecordTree, ThreeInsertsBalanceAroundTheMiddleKey) {
    struct row {
        const char* name;
        std::vector<uint32_t> keys;
    };
    const row rows[] = {
        {"ascending 1,2,3: one left rotation", {1, 2, 3}},
        {"descending 3,2,1: one right rotation", {3, 2, 1}},
        {"3,1,2: left-right double rotation", {3, 1, 2}},
        {"1,3,2: right-left double rotation", {1, 3, 2}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tree_ptr tree = make_u32_tree();
        insert_keys(tree.get(), r.keys);
        // All four insertion orders must end in this one shape, with 2 on top and both sides
        // equally high.
        EXPECT_EQ(shape(tree->root), "2:0(1:0,3:0)");
        EXPECT_EQ(test::check_tree(tree.get()).fault, "");
    }
}

TEST(RecordTree, FirstInsertMakesABalancedRoot) {
    tree_ptr tree = make_u32_tree();
    EXPECT_FALSE(tree_has_records(tree.get()));
    insert_keys(tree.get(), {7});
    EXPECT_EQ(shape(tree->root), "7:0");
    EXPECT_TRUE(tree_has_records(tree.get()));
}

TEST(RecordTree, EqualKeyReplacesInPlaceAndDestroysTheOldRecordOnce) {
    tree_ptr tree = make_u32_tree();
    insert_keys(tree.get(), {1, 2, 3, 4, 5, 6, 7});
    const std::string before = shape(tree->root);
    // Taken before the replacement, so the later comparison shows that the record changed inside
    // the same node.
    const tree_node* node = node_with_key(tree->root, 4);

    rec12 replacement{4, 99, 98};
    ASSERT_EQ(tree_insert(tree.get(), &replacement), 0);

    EXPECT_EQ(shape(tree->root), before);
    EXPECT_EQ(node_with_key(tree->root, 4), node);
    // Holds the old record, 4 * 10 = 40, and not the replacement {4, 99, 98}, which is still in
    // the tree.
    EXPECT_EQ(destroyed, (std::vector<rec12>{{4, 40, 0}}));
    rec12 found{4, 0, 0};
    ASSERT_EQ(tree_find(tree.get(), &found), 0);
    EXPECT_EQ(found, replacement);
    EXPECT_EQ(test::check_tree(tree.get()).count, 7);
}

// Pins down how a node with two children is deleted: the node stays and takes over the record with
// the next smaller key. In the last row, removing 30 puts 20 into its node; the right side, 40
// over 35, is then two levels higher than the empty left, so the subtree has to be rebalanced as
// well.
TEST(RecordTree, TwoChildDeleteMovesThePredecessorIntoTheNode) {
    struct row {
        const char* name;
        std::vector<uint32_t> keys;
        uint32_t removed, predecessor;
    };
    const row rows[] = {
        {"predecessor is the left child", {2, 1, 3}, 2, 1},
        {"predecessor is a leaf deep on the right", {50, 30, 70, 20, 40, 60, 80, 45}, 50, 45},
        {"predecessor has a left child", {50, 30, 70, 20, 40, 60, 80, 35}, 50, 40},
        {"inner node below the root", {50, 30, 70, 20, 40, 60, 80, 35}, 30, 20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tree_ptr tree = make_u32_tree();
        insert_keys(tree.get(), r.keys);
        const tree_node* node = node_with_key(tree->root, r.removed);
        ASSERT_TRUE(node->left && node->right);

        // The key alone selects the record; the stored payload is 10 times the key, yet the zeros
        // here still match.
        rec12 key{r.removed, 0, 0};
        ASSERT_EQ(tree_delete(tree.get(), &key), 0);

        // The address that held the removed key must now hold the predecessor, wherever
        // rebalancing has placed that node.
        EXPECT_EQ(node_with_key(tree->root, r.predecessor), node);
        // Moving the predecessor must not count as destroying it, so the removed record is the
        // single entry.
        EXPECT_EQ(destroyed, (std::vector<rec12>{{r.removed, r.removed * 10, 0}}));
        test::tree_report report = test::check_tree(tree.get());
        EXPECT_EQ(report.fault, "");
        EXPECT_EQ(report.count, static_cast<int>(r.keys.size()) - 1);
        EXPECT_EQ(tree_find(tree.get(), &key), 1);
    }
}

TEST(RecordTree, DeletingTheOnlyRecordEmptiesTheTree) {
    tree_ptr tree = make_u32_tree();
    insert_keys(tree.get(), {5});
    rec12 key{5, 0, 0};
    EXPECT_EQ(tree_delete(tree.get(), &key), 0);
    EXPECT_EQ(tree->root, nullptr);
    EXPECT_FALSE(tree_has_records(tree.get()));
    EXPECT_EQ(destroyed.size(), 1u);
}

TEST(RecordTree, DeletingAMissingKeyChangesNothing) {
    tree_ptr tree = make_u32_tree();
    insert_keys(tree.get(), {1, 2, 3, 4});
    const std::string before = shape(tree->root);
    rec12 key{9, 0, 0};
    EXPECT_EQ(tree_delete(tree.get(), &key), 1);
    EXPECT_EQ(shape(tree->root), before);
    EXPECT_TRUE(destroyed.empty());
}

TEST(RecordTree, FindCopiesTheWholeRecordOrLeavesTheBufferAlone) {
    tree_ptr tree = make_u32_tree();
    // The marker values would show any write to the buffer on a miss.
    rec12 probe{3, 0xAAAA, 0xBBBB};
    EXPECT_EQ(tree_find(tree.get(), &probe), 1) << "empty tree";
    EXPECT_EQ(probe, (rec12{3, 0xAAAA, 0xBBBB}));

    insert_keys(tree.get(), {1, 3, 5});
    rec12 miss{4, 0xAAAA, 0xBBBB};
    EXPECT_EQ(tree_find(tree.get(), &miss), 1);
    EXPECT_EQ(miss, (rec12{4, 0xAAAA, 0xBBBB}));
    rec12 hit{3, 0, 0};
    EXPECT_EQ(tree_find(tree.get(), &hit), 0);
    EXPECT_EQ(hit, (rec12{3, 30, 0}));
}

// A null tree gives 1, the same code as a missing key, and leaves both the caller's record and the
// queue untouched.
TEST(RecordTree, MissingTreeBehavesAsATreeWithoutRecords) {
    rec12 r{1, 2, 3};
    task_queue_ptr queue(task_queue_create(sizeof(rec12)));
    EXPECT_EQ(tree_insert(nullptr, &r), 1);
    EXPECT_EQ(tree_find(nullptr, &r), 1);
    EXPECT_EQ(r, (rec12{1, 2, 3}));
    EXPECT_EQ(tree_delete(nullptr, &r), 1);
    EXPECT_EQ(tree_walk(nullptr, queue.get()), 1);
    EXPECT_EQ(queue->count, 0);
    EXPECT_FALSE(tree_has_records(nullptr));
    tree_destroy(nullptr);
}

TEST(RecordTree, CreateRefusesUnusableParameters) {
    EXPECT_EQ(tree_create(0, compare_u32_key), nullptr);
    EXPECT_EQ(tree_create(-12, compare_u32_key), nullptr);
    EXPECT_EQ(tree_create(12, nullptr), nullptr);
}

TEST(RecordTree, WalkQueuesCopiesInAscendingKeyOrder) {
    tree_ptr tree = make_u32_tree();
    insert_keys(tree.get(), {5, 1, 9});
    EXPECT_EQ(walk_records(tree.get()), (std::vector<rec12>{{1, 10, 0}, {5, 50, 0}, {9, 90, 0}}));
    EXPECT_EQ(test::check_tree(tree.get()).count, 3) << "the walk leaves the tree as it was";
}

TEST(RecordTree, WalkRefusesAQueueWithLargerElements) {
    tree_ptr tree = make_u32_tree();
    insert_keys(tree.get(), {5, 1, 9});
    // Elements of 16 bytes over records of 12: filling a whole element would read 4 bytes past the
    // record, so the walk must refuse before it queues anything.
    task_queue_ptr wide(task_queue_create(sizeof(rec12) + 4));
    EXPECT_EQ(tree_walk(tree.get(), wide.get()), 1);
    EXPECT_EQ(wide->count, 0);
    EXPECT_EQ(tree_walk(tree.get(), nullptr), 1);
}

TEST(RecordTree, DestroyReleasesEveryRecordOnce) {
    tree_ptr tree = make_u32_tree();
    insert_keys(tree.get(), {4, 2, 6, 1, 3, 5, 7});
    // Runs the teardown now; the log lives outside the tree and can be read afterwards.
    tree.reset();
    ASSERT_EQ(destroyed.size(), 7u);
    std::map<uint32_t, int> seen;
    for (const rec12& r : destroyed)
        ++seen[r.key];
    // Seven entries with keys 1 to 7 seen once each leave no room for a repeat or an omission. A
    // missing key would read as 0, as the map creates it on lookup.
    for (uint32_t k = 1; k <= 7; ++k)
        EXPECT_EQ(seen[k], 1) << "key " << k;
}

TEST(RecordTree, U32KeyComparesTheLeadingLittleEndianWordUnsigned) {
    struct row {
        const char* name;
        // Shorter initializers are filled up with zeros. The last row compares 0x01000000 with
        // 0x00FFFFFF, which a plain byte-by-byte comparison from the front would order the other
        // way round.
        unsigned char key[8], record[8];
        int expected;
    };
    const row rows[] = {
        {"greater", {2, 0, 0, 0}, {1, 0, 0, 0}, 1},
        {"less", {1, 0, 0, 0}, {2, 0, 0, 0}, -1},
        {"equal words, later bytes ignored", {7, 0, 0, 0, 1}, {7, 0, 0, 0, 2}, 0},
        {"unsigned: top bit set is greater", {0, 0, 0, 0x80}, {1, 0, 0, 0}, 1},
        {"last byte is most significant", {0, 0, 0, 1}, {0xFF, 0xFF, 0xFF, 0}, 1},
    };
    for (const row& r : rows)
        EXPECT_EQ(compare_u32_key(r.key, r.record), r.expected) << r.name;
}

TEST(RecordTree, TextKeyComparesLeadingTextAsBytes) {
    struct row {
        const char* name;
        const char* key;
        const char* record;
        int expected;
    };
    const row rows[] = {
        {"byte order, not numeric order", "10.0.0.10", "10.0.0.2", -1},
        {"shorter text first", "10.0.0.1", "10.0.0.10", -1},
        {"longer text after", "10.0.0.10", "10.0.0.1", 1},
        {"equal", "192.168.1.1", "192.168.1.1", 0},
        {"bytes are unsigned", "\x80", "A", 1},
        {"empty before any text", "", "1", -1},
    };
    for (const row& r : rows)
        EXPECT_EQ(compare_text_key(r.key, r.record), r.expected) << r.name;
}

// The firmware registry's layout: address text, 16 bytes, then MAC text, 13 bytes.
struct address_record {
    // Comes first because compare_text_key reads its text from the start of the record.
    char address[16];
    char mac[13];
};
static_assert(sizeof(address_record) == 29);

address_record address_rec(const char* address, const char* mac) {
    // Zeroing the record and copying at most size minus one bytes keeps both texts terminated: up
    // to 15 characters of address and 12 of MAC.
    address_record r{};
    std::memcpy(r.address, address, std::min(std::strlen(address), sizeof r.address - 1));
    std::memcpy(r.mac, mac, std::min(std::strlen(mac), sizeof r.mac - 1));
    return r;
}

TEST(RecordTree, TextKeyedRecordsOrderByAddressTextOnly) {
    tree_ptr tree(tree_create(sizeof(address_record), compare_text_key));
    for (const char* a : {"10.0.0.2", "10.0.0.10", "10.0.0.1", "9.9.9.9"}) {
        address_record r = address_rec(a, "001122334455");
        ASSERT_EQ(tree_insert(tree.get(), &r), 0);
    }
    // Same address with another MAC: the keys are equal, so this replaces the record and the walk
    // below still yields four addresses.
    address_record newer = address_rec("10.0.0.10", "AABBCCDDEEFF");
    ASSERT_EQ(tree_insert(tree.get(), &newer), 0);

    task_queue_ptr queue(task_queue_create(sizeof(address_record)));
    ASSERT_EQ(tree_walk(tree.get(), queue.get()), 0);
    std::vector<std::string> order;
    address_record r;
    while (task_queue_pop(queue.get(), &r) == 0)
        order.push_back(r.address);
    EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.1", "10.0.0.10", "10.0.0.2", "9.9.9.9"}));

    // The probe has an empty MAC, so the MAC read back after the find must come from the stored
    // record.
    address_record key = address_rec("10.0.0.10", "");
    ASSERT_EQ(tree_find(tree.get(), &key), 0);
    EXPECT_STREQ(key.mac, "AABBCCDDEEFF");
}

// Long mixed sequences against std::map, with every invariant and every
// destroy call checked after each step.
TEST(RecordTree, RandomOperationsMatchAnOrderedMap) {
    struct row {
        const char* name;
        uint32_t seed;
        uint32_t key_space;
    };
    const row rows[] = {
        {"dense keys: many replaces and hits", 1, 64},
        {"sparse keys: a deep tree", 2, 4096},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tree_ptr tree = make_u32_tree();
        std::map<uint32_t, rec12> model;
        // A fixed seed makes the run repeatable, so the step number in a failure trace leads back
        // to the same operation.
        std::mt19937 rng(r.seed);
        for (int step = 0; step < 20000; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const uint32_t k = rng() % r.key_space;
            const unsigned op = rng() % 100;
            std::vector<rec12> expected_destroyed;
            // Has to come before the operation, so that the log covers this step alone.
            destroyed.clear();
            auto it = model.find(k);
            // Of 100 values, 45 insert, 35 delete and 20 look up; inserts outweigh deletes.
            if (op < 45) {
                // The step number in the last field tells apart records stored under the same key
                // at different steps.
                rec12 rec{k, static_cast<uint32_t>(rng()), static_cast<uint32_t>(step)};
                if (it != model.end())
                    expected_destroyed.push_back(it->second);
                ASSERT_EQ(tree_insert(tree.get(), &rec), 0);
                model[k] = rec;
            } else if (op < 80) {
                rec12 key{k, 0, 0};
                // Copied before the erase below, which invalidates the iterator.
                if (it != model.end())
                    expected_destroyed.push_back(it->second);
                ASSERT_EQ(tree_delete(tree.get(), &key), it == model.end() ? 1 : 0);
                model.erase(k);
            } else {
                rec12 key{k, 0xDEAD, 0xBEEF};
                const int found = tree_find(tree.get(), &key);
                ASSERT_EQ(found, it == model.end() ? 1 : 0);
                ASSERT_EQ(key, (found == 0 ? it->second : rec12{k, 0xDEAD, 0xBEEF}));
            }
            // Also covers lookups, missed deletes and inserts of new keys, where the expected list
            // is empty and any destroy call is an error.
            ASSERT_EQ(destroyed, expected_destroyed);
            test::tree_report report = test::check_tree(tree.get());
            ASSERT_EQ(report.fault, "");
            ASSERT_EQ(report.count, static_cast<int>(model.size()));
        }
        // std::map iterates in ascending key order, the order the walk must produce.
        std::vector<rec12> in_order;
        for (const auto& [k, rec] : model)
            in_order.push_back(rec);
        EXPECT_EQ(walk_records(tree.get()), in_order);
    }
}

TEST(RecordTree, MonotoneSequencesStayBalanced) {
    struct row {
        const char* name;
        bool insert_ascending, delete_ascending;
    };
    const row rows[] = {
        {"insert ascending, delete ascending", true, true},
        {"insert ascending, delete descending", true, false},
        {"insert descending, delete ascending", false, true},
        {"insert descending, delete descending", false, false},
    };
    constexpr uint32_t n = 1000;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Built without the destroy callback, as this test looks at balance and counts and not at
        // the log.
        tree_ptr tree = make_u32_tree(false);
        for (uint32_t i = 0; i < n; ++i) {
            // Descending order runs from 999 at i = 0 down to 0 at i = 999; i stays below n, so
            // the unsigned subtraction can't wrap.
            rec12 rec{r.insert_ascending ? i : n - 1 - i, i, 0};
            ASSERT_EQ(tree_insert(tree.get(), &rec), 0);
            ASSERT_EQ(test::check_tree(tree.get()).fault, "") << "insert " << rec.key;
        }
        for (uint32_t i = 0; i < n; ++i) {
            rec12 key{r.delete_ascending ? i : n - 1 - i, 0, 0};
            ASSERT_EQ(tree_delete(tree.get(), &key), 0);
            test::tree_report report = test::check_tree(tree.get());
            ASSERT_EQ(report.fault, "") << "delete " << key.key;
            // After the delete at index i, i + 1 records are gone: 999 remain after the first and
            // 0 after the last.
            ASSERT_EQ(report.count, static_cast<int>(n - 1 - i));
        }
        EXPECT_EQ(tree->root, nullptr);
    }
}

} // namespace
} // namespace swl
