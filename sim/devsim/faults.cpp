/*
 * Turns fault texts into fault values, keeps them in a locked table and bends replies with them.
 * parse_fault looks the name up in fault_names, whose row says how parse_argument reads the value,
 * and check_range then limits it. A request gets its faults from fault_table::take, while
 * connection faults come out through take_connection. plan_reply applies the taken faults in two
 * stages: apply_structure changes the list of children before encoding, and apply_bytes changes
 * the encoded body or the plan's delivery settings after it. The later code relies on the ranges
 * checked during parsing.
 */
#include "faults.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "device_state.h"

namespace devsim {
namespace {

// The shape of the text after '=' in a fault. parse_argument has a branch for each shape, and the
// shape decides which of the fault's fields (values, tag, bytes, word) gets filled.
enum class arg {
    none,
    optional_number,
    number,
    number_list,
    tag,
    tag_bytes,
    hex,
    word,
    word_number
};

struct fault_row {
    std::string_view name;
    fault_type type;
    arg argument;
};

// The array size must equal the number of rows. A larger size would leave a row with an empty
// name, and the text "all:" would then match it. A new fault needs its row here, a limit in
// check_range if its value has one, and a case in the function that applies it.
constexpr std::array<fault_row, 27> fault_names{{
    {"result", fault_type::result, arg::number_list},
    {"extra", fault_type::extra, arg::tag_bytes},
    {"missing", fault_type::missing, arg::tag},
    {"repeat", fault_type::repeat, arg::tag},
    {"foreign-tag", fault_type::foreign_tag, arg::tag},
    {"wrong-session", fault_type::wrong_session, arg::none},
    {"session-len", fault_type::session_len, arg::number},
    {"body-long", fault_type::body_long, arg::none},
    {"body-short", fault_type::body_short, arg::none},
    {"html", fault_type::html, arg::optional_number},
    {"body", fault_type::body, arg::hex},
    {"empty", fault_type::empty, arg::none},
    {"status", fault_type::status, arg::number},
    {"delay", fault_type::delay, arg::number},
    {"close", fault_type::close, arg::none},
    {"silent", fault_type::silent, arg::none},
    {"slow-read", fault_type::slow_read, arg::number},
    {"no-continue", fault_type::no_continue, arg::none},
    {"data-size", fault_type::data_size, arg::number},
    {"data-tag", fault_type::data_tag, arg::tag},
    {"order", fault_type::order, arg::number_list},
    {"root-len", fault_type::root_len, arg::number},
    {"container-len", fault_type::container_len, arg::number},
    {"truncate", fault_type::truncate, arg::number},
    {"cert", fault_type::cert, arg::word},
    {"long-text", fault_type::long_text, arg::word_number},
    {"dns-instance", fault_type::dns_instance, arg::number},
}};

// Faults that only an HTTP exchange can show; a datagram ignores them.
bool is_http_only(fault_type t) {
    // The connection faults need no entry, because take() skips them before it asks this.
    return t == fault_type::html || t == fault_type::body || t == fault_type::empty ||
           t == fault_type::status || t == fault_type::close || t == fault_type::slow_read;
}

// Reads a whole text as one signed number. Base 0 accepts decimal, hex and octal, so "16", "0x10"
// and "020" all give 16. Empty text, trailing characters and values beyond long long give nullopt.
std::optional<int64_t> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 24)
        return std::nullopt;
    // strtoll needs a terminated string, which a string_view does not promise.
    std::string s(text);
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || end != s.c_str() + s.size())
        return std::nullopt;
    return v;
}

// The codec keeps its digit reader to itself, and the simulator shares only
// the codec's headers with the library, so it reads hex digits on its own.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes two digits per byte, high half first: "0aFF" gives 10 and 255. An odd count or a non-digit
// gives nullopt, while empty text gives an empty vector, so "body=" is a valid fault with no
// bytes.
std::optional<std::vector<uint8_t>> parse_hex(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

// Cuts off one number per round, so "3,4" gives 3 and 4. An empty item, as in "3,,4" or "3,",
// fails in parse_number, so a returned list has at least one value.
std::optional<std::vector<int64_t>> parse_list(std::string_view text) {
    std::vector<int64_t> out;
    while (true) {
        size_t comma = text.find(',');
        // Without a comma the length is npos, and substr takes the rest of the text.
        auto v = parse_number(text.substr(0, comma));
        if (!v)
            return std::nullopt;
        out.push_back(*v);
        if (comma == std::string_view::npos)
            return out;
        text.remove_prefix(comma + 1);
    }
}

// Returns false in every case so that a check can end in "|| fail(...)". A null error pointer
// drops the text.
bool fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Fills the fault from its value text according to kind. has_value tells "html" from "html=": the
// first is accepted and leaves values empty, the second fails because an empty number does not
// parse. The error text leaves out the fault's name, which parse_fault puts in front.
bool parse_argument(fault& f, arg kind, std::string_view value, bool has_value,
                    std::string* error) {
    switch (kind) {
    case arg::none:
        return !has_value || fail(error, "takes no value");
    case arg::optional_number:
        if (!has_value)
            return true;
        [[fallthrough]];
    case arg::number: {
        auto v = has_value ? parse_number(value) : std::nullopt;
        if (!v)
            return fail(error, "needs a number");
        f.values = {*v};
        return true;
    }
    case arg::number_list: {
        auto v = has_value ? parse_list(value) : std::nullopt;
        if (!v)
            return fail(error, "needs a comma-separated list of numbers");
        f.values = *v;
        return true;
    }
    case arg::tag:
    case arg::tag_bytes: {
        // The tag ends at the first colon and the payload follows it: "0x10:ff" gives tag 16 and
        // the byte 255. With tag_bytes the payload may be left out, which leaves bytes empty.
        size_t colon = value.find(':');
        auto t = has_value ? parse_number(value.substr(0, colon)) : std::nullopt;
        if (!t || *t < 0 || *t > UINT32_MAX)
            return fail(error, "needs a tag");
        f.tag = static_cast<uint32_t>(*t);
        if (colon == std::string_view::npos)
            return true;
        if (kind != arg::tag_bytes)
            return fail(error, "takes a tag only");
        auto b = parse_hex(value.substr(colon + 1));
        if (!b)
            return fail(error, "payload must be hex digits");
        f.bytes = *b;
        return true;
    }
    case arg::hex: {
        auto b = has_value ? parse_hex(value) : std::nullopt;
        if (!b)
            return fail(error, "needs hex digits");
        f.bytes = *b;
        return true;
    }
    case arg::word:
    case arg::word_number: {
        size_t colon = value.find(':');
        f.word = std::string(value.substr(0, colon));
        if (!has_value || f.word.empty())
            return fail(error, "needs a word");
        if (colon == std::string_view::npos)
            return true;
        // A plain word kind has no number, so "cert=normal:3" ends in the error below, whereas
        // "long-text=name:300" stores 300.
        auto v = kind == arg::word_number ? parse_number(value.substr(colon + 1)) : std::nullopt;
        if (!v)
            return fail(error, "bad number after the word");
        f.values = {*v};
        return true;
    }
    }
    return false;
}

// Checks what the argument's shape alone cannot. The casts in apply_structure and apply_bytes
// depend on these limits, so widening one means looking at the code that uses the value.
bool check_range(const fault& f, std::string* error) {
    switch (f.type) {
    case fault_type::result:
        // Signed and unsigned spellings of a byte are both allowed; -1 and 255 end up as the same
        // byte 0xff.
        for (auto v : f.values)
            if (v < -128 || v > 255)
                return fail(error, "result values are bytes (-128..255)");
        return true;
    case fault_type::order:
        for (auto v : f.values)
            if (v < 0 || v > UINT32_MAX)
                return fail(error, "order lists tags");
        return true;
    case fault_type::data_size:
        return (f.number() >= 0 && uint64_t(f.number()) <= max_data_size) ||
               fail(error, "data-size is 0..73400320");
    case fault_type::delay:
        return (f.number() >= 0 && f.number() <= max_delay_ms) ||
               fail(error, "delay is 0..120000 ms");
    case fault_type::slow_read:
        return f.number() > 0 || fail(error, "slow-read needs bytes per second above 0");
    case fault_type::session_len:
    case fault_type::truncate:
        return (f.number() >= 0 && f.number() <= 1 << 20) || fail(error, "length out of range");
    case fault_type::status:
    case fault_type::html:
        // html may come without a status, and then the plan's own status is kept.
        return f.values.empty() || (f.number() >= 100 && f.number() <= 999) ||
               fail(error, "HTTP status is 100..999");
    case fault_type::dns_instance:
        return (f.number() >= 0 && f.number() <= 15) || fail(error, "instance is 0..15");
    case fault_type::cert:
        return f.word == "normal" || f.word == "untrusted" || f.word == "wrongname" ||
               fail(error, "cert is normal, untrusted or wrongname");
    case fault_type::long_text:
        return f.word == "serial" || f.word == "model" || f.word == "aux" || f.word == "name" ||
               f.word == "location" ||
               fail(error, "long-text field is serial, model, aux, name or location");
    // Among the types left here, root-len and container-len are amounts added to a length field
    // and may be negative.
    default:
        return true;
    }
}

// Over-long lengths of the discovery text fields: one above what a reader takes.
uint32_t text_field_tag(const std::string& field, size_t* too_long) {
    struct row {
        const char* name;
        uint32_t tag;
        size_t limit;
    };
    static const row rows[] = {
        {"serial", swl::tag_serial, 16},      {"model", swl::tag_model, 40},
        {"aux", swl::tag_aux_text, 32},       {"name", swl::tag_name, 80},
        {"location", swl::tag_location, 256},
    };
    for (const auto& r : rows)
        if (field == r.name) {
            *too_long = r.limit + 1;
            return r.tag;
        }
    // Not reached for a parsed fault, since check_range admits just the five names above.
    return 0;
}

// Changes the message's tag or children while they are still a list, so encode_message later
// writes lengths that fit the result. Types that act on the encoded bytes or on the connection
// fall to the default and change nothing. repeat may be empty.
void apply_structure(reply_message& m, const fault& f, uint32_t data_tag, const repeat_fn& repeat) {
    auto& ch = m.children;
    switch (f.type) {
    case fault_type::result: {
        auto first =
            std::find_if(ch.begin(), ch.end(), [](auto& c) { return c.tag == swl::tag_result; });
        // The place is kept as an index because the erase below invalidates iterators. Nothing
        // before the first result is removed, so the index still holds: session, result, data with
        // values 3,4 becomes session, 3, 4, data. With no result present the new ones go at the
        // end.
        size_t at = first == ch.end() ? ch.size() : size_t(first - ch.begin());
        std::erase_if(ch, [](auto& c) { return c.tag == swl::tag_result; });
        at = std::min(at, ch.size());
        for (size_t i = 0; i < f.values.size(); ++i)
            ch.insert(ch.begin() + at + i, reply_child{swl::tag_result, {uint8_t(f.values[i])}});
        break;
    }
    case fault_type::extra:
        ch.push_back({f.tag, f.bytes});
        break;
    case fault_type::missing:
        std::erase_if(ch, [&](auto& c) { return c.tag == f.tag; });
        break;
    case fault_type::repeat:
        for (size_t i = 0; i < ch.size(); ++i)
            if (ch[i].tag == f.tag) {
                // The copy is made before the insert, which may move the elements. A given repeat
                // function supplies the second leaf in place of an exact copy.
                reply_child copy = repeat ? repeat(ch[i]) : ch[i];
                ch.insert(ch.begin() + i + 1, std::move(copy));
                // Steps over the copy just inserted; if it had the same tag, the loop would repeat
                // it again without end.
                ++i;
            }
        break;
    case fault_type::foreign_tag:
        m.tag = f.tag;
        break;
    case fault_type::wrong_session:
        // Inverting the last byte keeps the length and always yields a different id. Two such
        // faults in one reply cancel each other. Empty leaves are skipped because back() needs an
        // element.
        for (auto& c : ch)
            if (c.tag == swl::tag_session_id && !c.bytes.empty())
                c.bytes.back() ^= 0xff;
        break;
    case fault_type::session_len:
        // A shorter length keeps the leading bytes and a longer one pads: 20 on a 16-byte id keeps
        // the id and adds four bytes of 0xa5.
        for (auto& c : ch)
            if (c.tag == swl::tag_session_id)
                c.bytes.resize(size_t(f.number()), 0xa5);
        break;
    case fault_type::data_size: {
        // Just the first data leaf gets the new bytes; a reply without one gains it at the end.
        auto it = std::find_if(ch.begin(), ch.end(), [&](auto& c) { return c.tag == data_tag; });
        auto bytes = deterministic_text(uint64_t(f.number()));
        if (it == ch.end())
            ch.push_back({data_tag, std::move(bytes)});
        else
            it->bytes = std::move(bytes);
        break;
    }
    case fault_type::data_tag:
        for (auto& c : ch)
            if (c.tag == data_tag)
                c.tag = f.tag;
        break;
    case fault_type::order: {
        // A tag's rank is its place in the list, and unlisted tags share the rank after the last.
        // With order=3,1 the tags 1,2,3,4 become 3,1,2,4; the stable sort keeps 2 before 4.
        auto rank = [&](uint32_t tag) {
            auto it = std::find(f.values.begin(), f.values.end(), int64_t(tag));
            return it == f.values.end() ? f.values.size() : size_t(it - f.values.begin());
        };
        std::stable_sort(ch.begin(), ch.end(),
                         [&](auto& a, auto& b) { return rank(a.tag) < rank(b.tag); });
        break;
    }
    case fault_type::long_text: {
        size_t too_long = 0;
        uint32_t tag = text_field_tag(f.word, &too_long);
        // Without a number the length is one above the field's limit, so "long-text=serial" writes
        // 17 characters. A given number replaces that, and a negative one counts as 0.
        size_t n = f.values.empty() ? too_long : size_t(std::max<int64_t>(0, f.number()));
        for (auto& c : ch)
            if (c.tag == tag)
                c.bytes.assign(n, 'x');
        break;
    }
    case fault_type::dns_instance:
        // Moves the second DNS leaf to tag_dns with the number in bits 12 to 15, so 2 sets 0x2000.
        // The range 0..15 fits those four bits. With 0 the leaf gets plain tag_dns, the same tag
        // as the first server's.
        for (auto& c : ch)
            if (c.tag == swl::tag_dns2)
                c.tag = swl::tag_dns | uint32_t(f.number()) << 12;
        break;
    default:
        break;
    }
}

// Adds delta to the little-endian length at offset at and leaves the bytes after it alone, so the
// field no longer matches them. A result below zero wraps: 32 with delta -40 is stored as
// 4294967288. A body too short to hold the field stays as it is.
void bend_length(std::vector<uint8_t>& body, size_t at, int64_t delta) {
    if (body.size() < at + 4)
        return;
    swl::write_le32(body.data() + at, uint32_t(int64_t(swl::read_le32(body.data() + at)) + delta));
}

// Changes the encoded body or the plan's delivery settings. Faults run one after another on the
// same body, so their order counts: after truncate=6 a root-len finds no complete field at offset
// 4 and does nothing.
void apply_bytes(reply_plan& plan, const fault& f) {
    auto& body = plan.body;
    switch (f.type) {
    case fault_type::root_len:
        // Offset 4 is the root's length; the container's header starts at 8, which puts its length
        // at 12.
        bend_length(body, 4, f.number());
        break;
    case fault_type::container_len:
        bend_length(body, 12, f.number());
        break;
    case fault_type::truncate:
        // The min lets truncate shorten the body but not pad it.
        body.resize(std::min(body.size(), size_t(f.number())));
        break;
    case fault_type::body_long:
        // The length fields were written by the encoder and are not updated, so the body is one
        // byte longer than they say.
        body.push_back(0);
        break;
    case fault_type::body_short:
        if (!body.empty())
            body.pop_back();
        break;
    case fault_type::html: {
        static const std::string page =
            "<html><head><title>500 Internal Server Error</title></head>"
            "<body><h1>Internal Server Error</h1></body></html>\n";
        body.assign(page.begin(), page.end());
        // The page text is fixed: "html=404" changes the plan's status but the page still says
        // 500.
        if (!f.values.empty())
            plan.http_status = int(f.number());
        break;
    }
    case fault_type::body:
        body = f.bytes;
        break;
    case fault_type::empty:
        body.clear();
        break;
    case fault_type::status:
        plan.http_status = int(f.number());
        break;
    case fault_type::delay:
        // Assigned, not added, so with several delay faults the last one counts.
        plan.delay_ms = unsigned(f.number());
        break;
    case fault_type::close:
        plan.abort_after = true;
        break;
    case fault_type::silent:
        plan.silent = true;
        break;
    default:
        break;
    }
}

} // namespace

// These two faults are kept away from take() and handed out by take_connection.
bool is_connection_fault(fault_type t) {
    return t == fault_type::cert || t == fault_type::no_continue;
}

// Splits the text from the outside in. "all:extra=0x10:ff@2" gives all at the first colon, then
// the count 2 after the last '@', then the name extra and the value "0x10:ff". On failure the
// result is nullopt and error, if given, holds the reason.
std::optional<fault> parse_fault(std::string_view written, std::string* error) {
    fault f;
    f.written = std::string(written);
    size_t colon = written.find(':');
    if (colon == std::string_view::npos) {
        fail(error, "a fault reads KIND:NAME[=VALUE][@COUNT]");
        return std::nullopt;
    }
    std::string_view kind = written.substr(0, colon), rest = written.substr(colon + 1);
    if (kind == "all") {
        // The comparison relies on the enum's order: a kind placed after discovery is refused as
        // unknown.
        f.all = true;
    } else if (auto k = kind_from_name(kind); k && *k <= command_kind::discovery) {
        f.kind = *k;
    } else {
        fail(error, "unknown kind '" + std::string(kind) + "'");
        return std::nullopt;
    }
    // The count must come off before the value is parsed, or "@2" would be read as part of it.
    // Zero is refused, and INT_MAX is the largest count that fits remaining.
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
        auto count = parse_number(rest.substr(at + 1));
        if (!count || *count < 1 || *count > INT_MAX) {
            fail(error, "@COUNT must be a positive number");
            return std::nullopt;
        }
        f.remaining = int(*count);
        rest = rest.substr(0, at);
    }
    size_t eq = rest.find('=');
    std::string_view name = rest.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : rest.substr(eq + 1);
    auto row = std::find_if(fault_names.begin(), fault_names.end(),
                            [&](auto& r) { return r.name == name; });
    if (row == fault_names.end()) {
        fail(error, "unknown fault '" + std::string(name) + "'");
        return std::nullopt;
    }
    f.type = row->type;
    std::string why;
    if (!parse_argument(f, row->argument, value, eq != std::string_view::npos, &why) ||
        !check_range(f, &why)) {
        fail(error, std::string(name) + ": " + why);
        return std::nullopt;
    }
    // take_connection does not look at the kind, so a narrower kind would have no effect there.
    if (is_connection_fault(f.type) && !f.all) {
        fail(error,
             std::string(name) + " acts on whole connections, before the kind is known: use all:");
        return std::nullopt;
    }
    return f;
}

void fault_table::add(fault f) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(f));
}

void fault_table::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Removes the faults written for exactly this word. "all" drops those written with all: and keeps
// those for single kinds, while a single kind keeps the all: ones. An unknown word removes
// nothing.
void fault_table::clear(std::string_view kind_word) {
    std::lock_guard lock(mutex_);
    bool all = kind_word == "all";
    auto kind = kind_from_name(kind_word);
    std::erase_if(
        faults_, [&](const fault& f) { return all ? f.all : (!f.all && kind && f.kind == *kind); });
}

// Gives copies of the faults that apply to one request, in the order they were added, and uses up
// one count of each. Counting and removal happen under one lock, so two requests cannot both use a
// last count. A count is spent even if the fault then finds nothing to change.
std::vector<fault> fault_table::take(command_kind kind) {
    std::lock_guard lock(mutex_);
    std::vector<fault> out;
    for (auto& f : faults_) {
        if (is_connection_fault(f.type) || !(f.all || f.kind == kind))
            continue;
        // Skipped before the count is touched, so "all:html@1" survives a discovery probe and
        // waits for another kind of request.
        if (kind == command_kind::discovery && is_http_only(f.type))
            continue;
        out.push_back(f);
        // A negative count means no limit: it is neither lowered here nor matched by the erase
        // below.
        if (f.remaining > 0)
            --f.remaining;
    }
    std::erase_if(faults_, [](const fault& f) { return f.remaining == 0; });
    return out;
}

// Uses up the first fault of this type and no other. With cert=untrusted@1 and then
// cert=wrongname@1 in the table, the first call gives untrusted and the second wrongname.
std::optional<fault> fault_table::take_connection(fault_type type) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->type != type)
            continue;
        // Copied first, because the erase below destroys the element.
        fault f = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            faults_.erase(it);
        return f;
    }
    return std::nullopt;
}

std::vector<std::string> fault_table::list() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // Unlimited faults are listed as written; a counted one shows what remains, such as "(2
    // left)", after its original text.
    for (const auto& f : faults_)
        out.push_back(f.remaining < 0 ? f.written
                                      : f.written + " (" + std::to_string(f.remaining) + " left)");
    return out;
}

// The pointer leads into the caller's vector and is valid as long as that vector is unchanged.
// When a type occurs twice, the first one is found.
const fault* find_fault(const std::vector<fault>& faults, fault_type type) {
    for (const auto& f : faults)
        if (f.type == type)
            return &f;
    return nullptr;
}

// Applies the structural faults, encodes once, then applies the byte faults. If data-tag ran
// before data-size, the resize would find no leaf under data_tag and would append a second one.
// The other structural faults run in list order, so an extra leaf is sorted by an order fault
// after it but not by one before it.
reply_plan plan_reply(reply_message reply, const std::vector<fault>& faults, uint32_t data_tag,
                      const repeat_fn& repeat) {
    // data-size runs before data-tag so that a renamed leaf can also be resized.
    for (const auto& f : faults)
        if (f.type == fault_type::data_size)
            apply_structure(reply, f, data_tag, repeat);
    for (const auto& f : faults)
        if (f.type != fault_type::data_size)
            apply_structure(reply, f, data_tag, repeat);
    reply_plan plan;
    // Has to come between the two stages: the length fields that root-len and container-len change
    // exist only once the message is encoded.
    plan.body = encode_message(reply);
    for (const auto& f : faults) {
        apply_bytes(plan, f);
        // Records every fault handed in, including those that changed nothing in this reply.
        plan.faults.push_back(f.written);
    }
    return plan;
}

} // namespace devsim
