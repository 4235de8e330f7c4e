/*
 * Builds the element trees for adding and for changing an account. Both builders check the record
 * first, and the first failing check decides the status; only then do they fill a request_list,
 * whose finish wraps the collected leaves in a container element. The caller owns the element put
 * in out, which stays null when a check or the building fails.
 */
#include <cstring>

#include "codec/builders.h"
#include "codec/tags.h"
#include "codec/tlv_internal.h"
#include "status.h"

namespace swl {
namespace {

// A text passes when the caller's measured length fits the field and the
// field holds its terminator.
bool fits_field(const char (&field)[17], uint32_t measured) {
    return measured <= account_text_max && strnlen(field, sizeof field) <= account_text_max;
}

bool valid_attribute(uint32_t value) {
    return value == 1 || value == 2;
}

// Remembers a failed add in failed_, so the builders may ignore the result of each add and learn
// of it from finish.
class request_list {
  public:
    bool add_text(uint32_t tag, const char (&field)[17]) {
        // The length sent is counted from the field itself; the caller's measured length serves
        // only the check.
        return add(detail::tlv_new_leaf(tag, field, uint32_t(strnlen(field, sizeof field))));
    }
    bool add_byte(uint32_t tag, uint32_t value) {
        // Both builders let only 1 and 2 through, so the narrowing loses nothing.
        const uint8_t byte = uint8_t(value);
        return add(detail::tlv_new_leaf(tag, &byte, 1));
    }
    // The container over the list, or -1 when memory ran out on the way.
    int finish(uint32_t tag, tlv_elem** out) {
        tlv_ptr request(tlv_new());
        // tlv_set_children comes last so that it runs only on a complete list; on failure list_
        // and request still own their elements.
        if (failed_ || !list_ || !request || tlv_set_children(request.get(), tag, list_.get()) != 0)
            return st_fail;
        list_.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
        *out = request.release();
        return 0;
    }

  private:
    bool add(tlv_ptr child) {
        if (!child || !list_)
            failed_ = true;
        else
            tlv_append(list_.get(), child.release());
        return !failed_;
    }
    tlv_list_ptr list_{tlv_list_new()};
    bool failed_ = false;
};

} // namespace

int build_account_request(const account_record& rec, tlv_elem** out) {
    if (!out)
        return st_fail;
    *out = nullptr;
    if (!fits_field(rec.name, rec.name_length))
        return st_text_too_long;
    if (!fits_field(rec.password, rec.password_length))
        return st_text_too_long;
    if (!valid_attribute(rec.attr1))
        return st_bad_attr1;
    if (!valid_attribute(rec.attr2))
        return st_bad_attr2;

    request_list list;
    list.add_text(tag_user, rec.name);
    list.add_text(tag_password, rec.password);
    list.add_byte(tag_attr1, rec.attr1);
    list.add_byte(tag_attr2, rec.attr2);
    return list.finish(tag_add_account, out);
}

int build_account_change(const account_record& rec, tlv_elem** out) {
    if (!out)
        return st_fail;
    *out = nullptr;
    if (!fits_field(rec.name, rec.name_length))
        return st_text_too_long;
    // Optional fields are checked only when their flag is set: an attr1 of 7 with has_attr1 false
    // passes and is not sent.
    if (rec.has_password && !fits_field(rec.password, rec.password_length))
        return st_text_too_long;
    if (rec.has_second_password && !fits_field(rec.second_password, rec.second_password_length))
        return st_text_too_long;
    if (rec.has_attr1 && !valid_attribute(rec.attr1))
        return st_bad_attr1;
    if (rec.has_attr2 && !valid_attribute(rec.attr2))
        return st_bad_attr2;

    request_list list;
    list.add_text(tag_user, rec.name);
    if (rec.has_password)
        list.add_text(tag_password, rec.password);
    if (rec.has_second_password)
        list.add_text(tag_second_password, rec.second_password);
    if (rec.has_attr1)
        list.add_byte(tag_attr1, rec.attr1);
    if (rec.has_attr2)
        list.add_byte(tag_attr2, rec.attr2);
    return list.finish(tag_modify_account, out);
}

} // namespace swl
