// Wire form, decoding, copying, searching and hostile input of the element codec.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "tlv_test_util.h"

namespace swl::test {
namespace {

// Sixteen different bytes, none of them zero, so they cannot be confused with padding or a
// terminator.
const bytes session_bytes = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                             0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

struct wire_case {
    const char* name;
    std::function<tlv_ptr()> build;
    bytes wire;
};

// Built, decoded and cloned elements must all give the same bytes, so an error in one path cannot
// be hidden by a matching error in another: the expected wire is written out by hand.
TEST(TlvWireForm, ExamplesEncodeDecodeAndCopyToTheSameBytes) {
    // Tags and lengths are little-endian. In the first row the child's length says 1, but the
    // container's says 12: 8 for the child's header, 1 for its byte and 3 for the padding that the
    // container counts and the child does not.
    const wire_case cases[] = {
        {"export request: one 1-byte leaf padded to 12",
         [] {
             return container(tag_config_export, {leaf(tag_export_selector, bytes{1}).release()});
         },
         {0x60, 0x08, 0x01, 0x01, 0x0c, 0x00, 0x00, 0x00, 0x02, 0x00,
          0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"handshake reply: one 16-byte leaf, no padding",
         [] { return container(tag_handshake, {leaf(tag_session_id, session_bytes).release()}); },
         cat({{0x10, 0x08, 0x01, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00,
               0x00, 0x00},
              session_bytes})},
        {"root message: wire bytes start with NROV",
         [] { return container(tag_root, {container(tag_handshake, {}).release()}); },
         cat({bytes{'N', 'R', 'O', 'V', 8, 0, 0, 0}, header(tag_handshake, 0)})},
    };
    for (const wire_case& c : cases) {
        SCOPED_TRACE(c.name);
        tlv_ptr built = c.build();
        EXPECT_EQ(encode(built.get()), c.wire);
        // A value that is neither 0 nor -1, so a decode that never reports a result would be
        // noticed.
        int rc = -2;
        tlv_ptr decoded = decode(c.wire, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(encode(decoded.get()), c.wire);
        tlv_ptr copy(tlv_clone(decoded.get()));
        EXPECT_EQ(encode(copy.get()), c.wire);
    }
}

// Bit 0x10000 alone does not make a container: below 8 bytes it is a leaf.
TEST(TlvWireForm, ContainerRuleByLength) {
    // Runs up to 8, the size of a bare child header and so the shortest payload that can be a
    // child list.
    for (uint32_t length = 0; length <= 8; ++length) {
        for (uint32_t tag : {tag_discovery, tag_data}) {
            SCOPED_TRACE("tag " + std::to_string(tag) + " length " + std::to_string(length));
            // All eight bytes are also a valid child header (tag 0x1000050, length 0).
            const bytes child_header = header(tag_data, 0);
            // The value is a prefix of a valid child header. At length 8 it parses as one empty
            // child, so tag_discovery becomes a container there, while tag_data keeps the same
            // eight bytes as plain payload.
            const bytes value(child_header.begin(), child_header.begin() + length);
            const bool container = tag == tag_discovery && length == 8;
            tlv_ptr e = leaf(tag, value);
            EXPECT_EQ(tlv_is_container(e.get()), container);
            EXPECT_EQ(e->held, container ? tlv_payload::children : tlv_payload::bytes);
            // No padding is expected here: an element sent by itself ends after its payload, so
            // length 5 gives 13 bytes. Padding appears when the element is a child in a list.
            const bytes wire = cat({header(tag, length), value});
            EXPECT_EQ(encode(e.get()), wire);
            tlv_ptr copy(tlv_clone(e.get()));
            EXPECT_EQ(encode(copy.get()), wire);
            if (!container) {
                EXPECT_EQ(payload_of(copy.get()), value);
                // The clone must have its own buffer; equal contents with a shared pointer would
                // be freed twice.
                EXPECT_NE(copy->bytes, e->bytes);
            }
        }
    }
}

TEST(TlvWireForm, ContainerOverEmptyListIsHeaderOnlyAndDecodesAsEmptyLeaf) {
    tlv_ptr e = container(tag_handshake, {});
    EXPECT_EQ(e->length, 0u);
    // The tag has the container bit, but length 0 is below the 8 bytes the rule asks for. The
    // decoder cannot tell this element from an empty leaf, so the kind does not survive a round
    // trip although the bytes do.
    EXPECT_FALSE(tlv_is_container(e.get()));
    const bytes wire = encode(e.get());
    EXPECT_EQ(wire, header(tag_handshake, 0));
    tlv_ptr decoded = decode(wire);
    ASSERT_EQ(decoded->held, tlv_payload::bytes);
    EXPECT_EQ(decoded->length, 0u);
    // Even an empty leaf has a buffer with a terminator, so its bytes can be read as an empty
    // text.
    EXPECT_EQ(decoded->bytes[0], 0);
}

TEST(TlvDecode, LastChildPaddingMayBeMissing) {
    const bytes child_a = cat({header(tag_user, 5), bytes{'a', 'd', 'm', 'i', 'n'}});
    const bytes child_b = cat({header(tag_result, 1), bytes{0xFF}});
    // a is padded to 16; b's three padding bytes are left out of the length.
    const bytes payload = cat({child_a, bytes{0, 0, 0}, child_b});
    const bytes wire = cat({header(tag_login, uint32_t(payload.size())), payload});
    int rc = -2;
    tlv_ptr e = decode(wire, &rc);
    ASSERT_EQ(rc, 0);
    // Decoding recomputes the length with the padding put back: 16 + 12 = 28, not the 25 that came
    // in. Encoding therefore gives a longer message than the one received.
    EXPECT_EQ(e->length, 28u);
    EXPECT_EQ(child_tags(e.get()), (std::vector<uint32_t>{tag_user, tag_result}));
    // The byte 0xFF is read as signed, so it comes back as -1 and not 255.
    EXPECT_EQ(tlv_result_byte(e->children->tail), -1);
    EXPECT_EQ(encode(e.get()),
              cat({header(tag_login, 28), child_a, bytes{0, 0, 0}, child_b, bytes{0, 0, 0}}));
}

TEST(TlvDecode, NestedMessageRoundTripsWithOrderAndTerminators) {
    // The lengths have to add up by hand when a row changes: the children take 24, 12, 8, 20, 12
    // and 12 bytes, which is 88, and the command's own header makes it 96 for the root.
    const bytes wire = cat({
        header(tag_root, 96),
        header(tag_config_export, 88),
        header(tag_session_id, 16),
        session_bytes,
        header(tag_result, 1),
        bytes{0, 0, 0, 0},
        header(tag_data, 0),
        header(tag_info, 12), // nested container
        header(tag_info_text, 3),
        bytes{'a', 'b', 'c', 0},
        header(tag_info, 4),
        bytes{1, 2, 3, 4}, // container tag, 4 bytes: a leaf
        header(tag_host, 4),
        bytes{10, 0, 0, 5},
    });
    int rc = -2;
    tlv_ptr e = decode(wire, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(encode(e.get()), wire);
    const tlv_elem* command = tlv_first_child(e.get());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(child_tags(command), (std::vector<uint32_t>{tag_session_id, tag_result, tag_data,
                                                          tag_info, tag_info, tag_host}));

    // A std::function, since the lambda has to call itself by name for the nested containers.
    std::function<void(const tlv_elem*)> check_terminators = [&](const tlv_elem* x) {
        if (x->held == tlv_payload::bytes) {
            // Reads one byte past the payload on purpose: the decoder keeps a zero there that the
            // length does not count.
            EXPECT_EQ(x->bytes[x->length], 0) << "tag " << x->tag;
        }
        // Runs for leaves too and relies on tlv_first_child giving null for them.
        for (const tlv_elem* c = tlv_first_child(x); c; c = c->next)
            check_terminators(c);
    };
    check_terminators(e.get());
    EXPECT_EQ(tlv_first_child(command)->next->next->held, tlv_payload::bytes); // the empty leaf
}

// `count` empty data leaves, each a bare 8-byte header.
bytes empty_children(uint32_t count) {
    bytes out;
    for (uint32_t i = 0; i < count; ++i) {
        const bytes h = header(tag_data, 0);
        out.insert(out.end(), h.begin(), h.end());
    }
    return out;
}

// Two inner containers holding `first` and `second` empty leaves: 2 + first + second elements.
bytes two_lists(uint32_t first, uint32_t second) {
    // An empty leaf is 8 bytes of header, hence 8 times the count as the length of a list.
    return cat({header(tag_info, 8 * first), empty_children(first), header(tag_info, 8 * second),
                empty_children(second)});
}

// A refused decode must do two things: return -1 and leave a valid empty element, with nothing
// kept from the children read before the fault.
TEST(TlvDecode, HostileInputFailsAndLeavesTheElementEmpty) {
    struct hostile_case {
        const char* name;
        bytes payload; // payload of a container 0x1010830
    };
    // In 32-bit arithmetic 0xFFFFFFFF rounded up to a multiple of 4 is 0, and so is 0xFFFFFFF8
    // plus the 8-byte header, so sums like these must not decide whether a child fits. In the
    // grandchild row the 8 bytes after the inner container exist in the buffer, so checking
    // against the end of the input is not enough: the bound is the end of the parent.
    const hostile_case cases[] = {
        {"child length 2^32-1", cat({header(tag_data, 0xFFFFFFFF), bytes(8, 0)})},
        {"child length wraps offset to 0", cat({header(tag_data, 0xFFFFFFF8), bytes(8, 0)})},
        {"child length wraps padding to 0", cat({header(tag_data, 0xFFFFFFFC), bytes(8, 0)})},
        {"child payload one byte short", cat({header(tag_data, 5), bytes(4, 0)})},
        {"second child header past the end", cat({header(tag_data, 0), bytes{0x50, 0, 0, 1}})},
        {"grandchild past the end of its container",
         cat({header(tag_info, 12), header(tag_data, 8), bytes(4, 0), bytes(8, 0)})},
        {"one element over the limit: flat", empty_children(tlv_max_elements + 1)},
        {"one element over the limit: over two lists",
         two_lists(tlv_max_elements / 2 - 1, tlv_max_elements / 2)},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        int rc = 0;
        // The outer header states the true payload size, so the refusal must come from what is
        // inside it.
        tlv_ptr e = decode(cat({header(tag_network, uint32_t(c.payload.size())), c.payload}), &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(is_empty_element(e.get()));
    }
}

// Each level is a container holding the next; the innermost holds one leaf.
bytes nested(int levels) {
    bytes wire;
    for (int i = 0; i < levels; ++i) {
        // The length covers the headers of the containers further in and the 12-byte leaf. With
        // two levels the outer one says 8 * 1 + 12 = 20 and the inner one 12.
        const bytes level = header(tag_info, uint32_t(8 * (levels - i - 1) + 12));
        wire.insert(wire.end(), level.begin(), level.end());
    }
    const bytes innermost = cat({header(tag_data, 1), bytes{7, 0, 0, 0}});
    wire.insert(wire.end(), innermost.begin(), innermost.end());
    return wire;
}

// The deepest accepted nesting is tried next to the first refused one, so changing the comparison
// by one fails. 100000 levels take just 800012 bytes of input, but a decoder that recursed without
// a limit would need a stack frame for each.
TEST(TlvDecode, NestingDepthIsBounded) {
    const struct {
        int levels;
        int rc;
    } cases[] = {{tlv_max_depth, 0}, {tlv_max_depth + 1, -1}, {40, -1}, {100000, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels");
        int rc = -2;
        tlv_ptr e = decode(nested(c.levels), &rc);
        EXPECT_EQ(rc, c.rc);
        if (rc == 0)
            EXPECT_EQ(encode(e.get()), nested(c.levels));
        else
            EXPECT_TRUE(is_empty_element(e.get()));
    }
}

// The element limit counts a whole decode, not one list; at the limit it decodes.
TEST(TlvDecode, ElementsUpToTheLimitDecode) {
    // For an even limit, two lists of half the limit less one, plus their two containers, come to
    // exactly the limit; the refused case in the test above has one leaf more. The outer element
    // is not counted, as the flat row shows by holding the full number of children.
    const struct {
        const char* name;
        bytes payload;
    } cases[] = {
        {"flat", empty_children(tlv_max_elements)},
        {"over two lists", two_lists(tlv_max_elements / 2 - 1, tlv_max_elements / 2 - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = cat({header(tag_network, uint32_t(c.payload.size())), c.payload});
        int rc = -2;
        tlv_ptr e = decode(wire, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(encode(e.get()), wire);
    }
}

TEST(TlvEncode, NeverWritesPastCapacity) {
    tlv_ptr e = container(tag_login, {leaf(tag_user, std::string("admin")).release(),
                                      leaf(tag_password, std::string("")).release()});
    const size_t need = tlv_encoded_size(e.get());
    ASSERT_EQ(need, 8u + 16 + 8);
    // Nothing, a header cut short, a header without its children, and one byte less than needed.
    // Encoding must refuse all four and not hand back a partial message as a success.
    for (size_t capacity : {size_t(0), size_t(7), size_t(8), need - 1}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        // Allocated at exactly the capacity, so a write past it leaves the block, where a memory
        // checker can catch it.
        bytes out(capacity);
        EXPECT_EQ(tlv_encode(e.get(), out.data(), out.size()), -1);
    }
}

// A list given to a tag without the container bit is a leaf by the rule with
// no bytes to send: refused, never read as bytes.
TEST(TlvEncode, LeafByRuleWithoutBytesIsRefused) {
    tlv_ptr e = container(tag_data, {leaf(tag_user, std::string("x")).release()});
    EXPECT_FALSE(tlv_is_container(e.get()));
    // The element would need about 20 bytes, so 64 leaves room, and the -1 has to come from the
    // element and not from the capacity.
    bytes out(64);
    EXPECT_EQ(tlv_encode(e.get(), out.data(), out.size()), -1);
    EXPECT_TRUE(is_empty_element(tlv_ptr(tlv_clone(e.get())).get()));
}

// A clone is made from the length and the children together, so they must agree at every level. On
// a mismatch the result is an empty element, never null and never a part of the tree.
TEST(TlvClone, LengthDisagreeingWithChildrenGivesTheEmptyElement) {
    const struct {
        const char* name;
        std::function<tlv_ptr()> build;
    } cases[] = {
        {"child appended after the length was computed",
         [] {
             tlv_ptr e = container(tag_login, {leaf(tag_user, std::string("admin")).release()});
             // The length still says 16 for the user leaf, while the children now take 16 + 72 =
             // 88 bytes. Appending to a list does not update its container.
             tlv_append(e->children, leaf(tag_data, bytes(64, 0xEE)).release());
             return e;
         }},
        {"length larger than the children",
         [] {
             tlv_ptr e = container(tag_login, {leaf(tag_user, std::string("admin")).release()});
             e->length += 4;
             return e;
         }},
        {"inner container inconsistent",
         [] {
             tlv_ptr inner = container(tag_info, {leaf(tag_user, std::string("a")).release()});
             // The fault is one level down, yet the whole copy must come out empty, not just the
             // inner container.
             inner->length += 4;
             return container(tag_login, {inner.release()});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tlv_ptr e = c.build();
        tlv_ptr copy(tlv_clone(e.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(is_empty_element(copy.get()));
    }
}

TEST(TlvClone, CopySharesNothing) {
    tlv_ptr e = container(tag_login, {leaf(tag_session_id, session_bytes).release()});
    tlv_ptr copy(tlv_clone(e.get()));
    const bytes wire = encode(e.get());
    const tlv_elem* original_leaf = tlv_first_child(e.get());
    const tlv_elem* copied_leaf = tlv_first_child(copy.get());
    ASSERT_NE(copied_leaf, nullptr);
    EXPECT_NE(copied_leaf, original_leaf);
    EXPECT_NE(copied_leaf->bytes, original_leaf->bytes);
    // Freed before the copy is encoded: a copy that still pointed into the original would now be
    // reading freed memory.
    e.reset();
    EXPECT_EQ(encode(copy.get()), wire);
}

// The search goes down into a child before moving to its next sibling, so session 2, inside the
// first child, wins over session 3, which is nearer the root but comes later. The element passed
// in is itself looked at first.
TEST(TlvFind, FirstSessionElementInPreOrder) {
    // The first byte tells the sessions of one tree apart. The raw pointer is handed on at once to
    // the list or tlv_ptr that will own it.
    auto session = [](uint8_t first) {
        bytes id = session_bytes;
        id[0] = first;
        return leaf(tag_session_id, id).release();
    };
    const struct {
        const char* name;
        std::function<tlv_ptr()> build;
        int rc;
        uint8_t first_byte;
    } cases[] = {
        {"two levels below the root",
         [&] {
             return container(
                 tag_root,
                 {container(tag_login, {leaf(tag_user, std::string("u")).release(), session(1)})
                      .release()});
         },
         0, 1},
        {"deep in the first child beats shallow in a later one",
         [&] {
             return container(tag_login, {container(tag_info, {session(2)}).release(), session(3)});
         },
         0, 2},
        {"the element itself", [&] { return tlv_ptr(session(4)); }, 0, 4},
        {"none", [&] { return container(tag_login, {leaf(tag_user, std::string("u")).release()}); },
         -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tlv_ptr tree = c.build();
        // A non-null marker, so the null check for the case without a session proves that the
        // output was written.
        tlv_elem* found = reinterpret_cast<tlv_elem*>(1);
        ASSERT_EQ(tlv_find(tree.get(), &found), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        // The caller owns what was found: it is a separate copy and has to be freed by itself.
        tlv_ptr result(found);
        tree.reset(); // the result must not depend on the tree
        EXPECT_EQ(result->tag, tag_session_id);
        // Stops the test on a wrong length, since the next lines index up to byte 16, the
        // terminator just past the payload.
        ASSERT_EQ(result->length, 16u);
        EXPECT_EQ(result->bytes[0], c.first_byte);
        EXPECT_EQ(result->bytes[16], 0);
    }
}

TEST(TlvWrapData, DataLeafIsTheOnlyChild) {
    tlv_ptr e = leaf(tag_data, std::string("old payload is released"));
    // The same element is reused: it gets the new tag, and its old leaf payload gives way to a
    // child list. Three bytes are passed, without the literal's terminator, so the final 0 on the
    // wire is padding and 8 + 3 + 1 makes the length 12.
    ASSERT_EQ(
        tlv_wrap_data(e.get(), tag_partial_import, reinterpret_cast<const uint8_t*>("abc"), 3), 0);
    EXPECT_EQ(encode(e.get()),
              cat({header(tag_partial_import, 12), header(tag_data, 3), bytes{'a', 'b', 'c', 0}}));
}

// Refilling a child in place must keep its siblings linked behind it.
TEST(TlvSet, RefillingAChildInItsListKeepsTheList) {
    tlv_ptr e = container(tag_login, {leaf(tag_user, std::string("u")).release(),
                                      leaf(tag_password, std::string("p")).release()});
    tlv_elem* first = e->children->head;
    const bytes child_payload = cat({header(tag_result, 1), bytes{5}});
    // The payload is 9 bytes, without the padding of its last child, and is parsed into children
    // because tag_info is a container tag. The child then counts 12 bytes, not 9.
    ASSERT_EQ(tlv_set(first, tag_info, uint32_t(child_payload.size()), child_payload.data()), 0);
    // Passes the element its own list, so the call must not free the old children before taking
    // the new ones. The result is 20 for the refilled child and 12 for the password, 32 in all.
    ASSERT_EQ(tlv_set_children(e.get(), tag_login, e->children), 0); // recompute the length
    EXPECT_EQ(child_tags(e.get()), (std::vector<uint32_t>{tag_info, tag_password}));
    EXPECT_EQ(encode(e.get()),
              cat({header(tag_login, 32), header(tag_info, 12), header(tag_result, 1),
                   bytes{5, 0, 0, 0}, header(tag_password, 1), bytes{'p', 0, 0, 0}}));
}

// The missing list has to be noticed before the tag or the payload is touched, or the caller would
// be left with a half-changed element after the error.
TEST(TlvSetChildren, NoListIsRefusedAndChangesNothing) {
    tlv_ptr e = leaf(tag_data, std::string("keep"));
    EXPECT_EQ(tlv_set_children(e.get(), tag_login, nullptr), -1);
    EXPECT_EQ(e->tag, tag_data);
    EXPECT_EQ(payload_of(e.get()), bytes({'k', 'e', 'e', 'p'}));
}

} // namespace
} // namespace swl::test
