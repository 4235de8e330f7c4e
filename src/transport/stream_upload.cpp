#include "transport/stream_upload.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/host_files.h"
#include "status.h"
#include "transport/cmd_endpoint.h"
#include "transport/curl_handle.h"
#include "transport/device_pin.h"
#include "transport/upload_progress.h"
#include "transport/upload_read_chunk.h"
#include "transport/upload_source_registry.h"

namespace swl {

namespace {

struct slist_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using slist_ptr = std::unique_ptr<curl_slist, slist_deleter>;

// Inserts the host's record unless one is there already: a second upload to
// the same host would otherwise take over the first one's body.
bool register_source(const char* host, FILE* file) {
    upload_source record;
    if (!upload_source_key(record, host))
        return false;
    record.file = file;
    upload_source probe = record;
    // Search and insertion share one hold of the lock, so two uploads to one host cannot both find
    // the place free. A 0 from tree_find means a record was found.
    std::lock_guard<std::mutex> hold(upload_source_lock);
    record_tree* tree = upload_source_tree.load();
    if (tree == nullptr || tree_find(tree, &probe) == 0)
        return false;
    return tree_insert(tree, &record) == 0;
}

void remove_source(const char* host) {
    upload_source key;
    if (!upload_source_key(key, host))
        return;
    std::lock_guard<std::mutex> hold(upload_source_lock);
    record_tree* tree = upload_source_tree.load();
    if (tree_has_records(tree))
        tree_delete(tree, &key);
}

// The record is removed when the transfer ends, whatever its outcome.
struct source_registration {
    const char* host;
    ~source_registration() { remove_source(host); }
};

CURLcode set_upload_options(CURL* h, const char* url, uint64_t body_size, upload_state& state,
                            reply_buffer& reply, progress_clock& clock, curl_slist* headers,
                            int timeout) {
    CURLcode rc = set_exchange_options(h, url, timeout, reply, [&](CURLcode& first) {
        // 64-bit, so images between 2 and 4 GiB keep their size.
        set_option(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_size), first);
        set_option(h, CURLOPT_READFUNCTION, &upload_read_chunk, first);
        set_option(h, CURLOPT_READDATA, &state, first);
        // A device that never answers "100 Continue" would hold every large
        // body back for libcurl's wait; devices take the body without it.
        set_option(h, CURLOPT_HTTPHEADER, headers, first);
    });
    set_option(h, CURLOPT_XFERINFOFUNCTION, &upload_progress, rc);
    set_option(h, CURLOPT_XFERINFODATA, &clock, rc);
    set_option(h, CURLOPT_SOCKOPTFUNCTION, &note_upload_socket, rc);
    set_option(h, CURLOPT_SOCKOPTDATA, &clock, rc);
    set_option(h, CURLOPT_NOPROGRESS, 0L, rc);
    return rc;
}

} // namespace

bool measure_file(FILE* file, uint64_t& size) {
    file_facts facts;
    if (!facts_of(file, facts) || !facts.regular)
        return false;
    size = facts.size;
    return true;
}

bool upload_source_registered(const char* host) {
    upload_source key;
    if (!upload_source_key(key, host))
        return false;
    std::lock_guard<std::mutex> hold(upload_source_lock);
    return tree_find(upload_source_tree.load(), &key) == 0;
}

int stream_upload(reply_buffer& reply, const char* host, int port, const uint8_t* prefix,
                  uint32_t prefix_length, FILE* file, uint64_t file_size, int timeout,
                  progress_sink_fn reporter) {
    if (file == nullptr)
        return st_no_request;
    char url[cmd_endpoint_size];
    if (!format_cmd_endpoint(url, host, port))
        return st_fail;

    auto state = std::make_unique<upload_state>();
    if (prefix_length > upload_chunk_size)
        return st_no_request; // the prefix is the first chunk and must fit it
    if (prefix_length > 0)
        std::memcpy(state->chunk, prefix, prefix_length);
    state->pending = prefix_length;
    state->address = host;

    if (fseeko(file, 0, SEEK_SET) != 0)
        return st_no_request;
    state->remaining = prefix_length + file_size;

    curl_easy_ptr handle(curl_easy_init());
    slist_ptr headers(curl_slist_append(nullptr, "Expect:"));
    if (!handle || !headers)
        return st_fail;
    reply.reset();
    progress_clock clock{0.0, handle.get(), host};
    device_pin pin;
    if (set_upload_options(handle.get(), url, state->remaining, *state, reply, clock, headers.get(),
                           timeout) != CURLE_OK ||
        set_pin_options(handle.get(), host, pin) != CURLE_OK)
        return st_fail;

    progress_sink_fn empty = nullptr;
    if (reporter != nullptr)
        progress_sink.compare_exchange_strong(empty, reporter);

    if (!register_source(host, file))
        return st_fail;
    CURLcode rc;
    {
        source_registration registered{host};
        reply.upload = host;
        rc = curl_easy_perform(handle.get());
        handle.reset();
        reply.upload = nullptr;
    }
    log_tls_failure(rc, host, pin);

    return status_of(rc);
}

} // namespace swl
