// libcurl, loaded when it is first used.
//
// Only a few features make HTTP calls with libcurl (country look-ups, model
// providers, the account service), and never during start-up. Linking
// libcurl directly makes every start load it and the twenty-odd libraries it
// needs (TLS, HTTP/2, Kerberos, LDAP, ...), which costs a visible share of the
// first frame. So the program links these forwarding definitions of the curl
// functions it calls instead, and opens libcurl.so.4 on the first call.
//
// When the library cannot be opened, every call fails the way libcurl itself
// reports a failed set-up: handles are null and results CURLE_FAILED_INIT.

#include <curl/curl.h>

#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

namespace {

struct CurlApi
{
    bool loaded = false;
    CURLcode (*global_init)(long) = nullptr;
    void (*global_cleanup)() = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    CURLM* (*multi_init)() = nullptr;
    CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
    CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*) = nullptr;
    CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
};

template <typename Fn>
bool bind(void* handle, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
    return slot != nullptr;
}

const CurlApi& api()
{
    static CurlApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        CurlApi a;
        const bool ok = bind(handle, "curl_global_init", a.global_init)
            && bind(handle, "curl_global_cleanup", a.global_cleanup) && bind(handle, "curl_easy_init", a.easy_init)
            && bind(handle, "curl_easy_cleanup", a.easy_cleanup) && bind(handle, "curl_easy_perform", a.easy_perform)
            && bind(handle, "curl_easy_setopt", a.easy_setopt) && bind(handle, "curl_easy_getinfo", a.easy_getinfo)
            && bind(handle, "curl_easy_strerror", a.easy_strerror)
            && bind(handle, "curl_slist_append", a.slist_append)
            && bind(handle, "curl_slist_free_all", a.slist_free_all) && bind(handle, "curl_multi_init", a.multi_init)
            && bind(handle, "curl_multi_cleanup", a.multi_cleanup)
            && bind(handle, "curl_multi_add_handle", a.multi_add_handle)
            && bind(handle, "curl_multi_remove_handle", a.multi_remove_handle)
            && bind(handle, "curl_multi_perform", a.multi_perform) && bind(handle, "curl_multi_poll", a.multi_poll)
            && bind(handle, "curl_multi_info_read", a.multi_info_read);
        if (!ok) {
            dlclose(handle);
            return;
        }
        a.loaded = true;
        api = a;
    });
    return api;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    return api().loaded ? api().global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void)
{
    if (api().loaded)
        api().global_cleanup();
}

CURL* curl_easy_init(void)
{
    return api().loaded ? api().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle)
{
    if (api().loaded && handle)
        api().easy_cleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle)
{
    return api().loaded ? api().easy_perform(handle) : CURLE_FAILED_INIT;
}

// The option number tells the type of its one argument (curl.h: CURLOPTTYPE_*).
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    if (!api().loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        const long value = va_arg(args, long);
        result = api().easy_setopt(handle, option, value);
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        void* value = va_arg(args, void*);
        result = api().easy_setopt(handle, option, value);
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        AnyFunction value = va_arg(args, AnyFunction);
        result = api().easy_setopt(handle, option, value);
    } else if (option < CURLOPTTYPE_BLOB) {
        const curl_off_t value = va_arg(args, curl_off_t);
        result = api().easy_setopt(handle, option, value);
    } else {
        void* value = va_arg(args, void*);
        result = api().easy_setopt(handle, option, value);
    }
    va_end(args);
    return result;
}

// Every information item is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    if (!api().loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return api().easy_getinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code)
{
    return api().loaded ? api().easy_strerror(code) : "libcurl (libcurl.so.4) could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    return api().loaded ? api().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (api().loaded)
        api().slist_free_all(list);
}

CURLM* curl_multi_init(void)
{
    return api().loaded ? api().multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    return api().loaded ? api().multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle)
{
    return api().loaded ? api().multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle)
{
    return api().loaded ? api().multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running_handles)
{
    return api().loaded ? api().multi_perform(multi, running_handles) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int* numfds)
{
    return api().loaded ? api().multi_poll(multi, extra_fds, extra_nfds, timeout_ms, numfds) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* msgs_in_queue)
{
    return api().loaded ? api().multi_info_read(multi, msgs_in_queue) : nullptr;
}

}  // extern "C"
