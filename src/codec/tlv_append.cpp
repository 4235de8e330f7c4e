/*
 * Links an element at either end of a sibling list, without updating the length of the container
 * that holds the list.
 */
#include "codec/tlv.h"

namespace swl {

void tlv_append(tlv_list* list, tlv_elem* child) {
    if (!list || !child)
        return;
    child->next = nullptr;
    if (list->tail)
        list->tail->next = child;
    else
        list->head = child;
    list->tail = child;
    ++list->count;
}

void tlv_prepend(tlv_list* list, tlv_elem* child) {
    if (!list || !child)
        return;
    child->next = list->head;
    list->head = child;
    // Otherwise a later append would see no tail and overwrite head.
    if (!list->tail)
        list->tail = child;
    ++list->count;
}

} // namespace swl
