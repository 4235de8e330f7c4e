// The named pipes that the JVM opens by the names it is given: the tool's
// stdout and stderr, and the channel of its requests. A pipe's name is
// random, its access list lets only this user open it, remote clients are
// refused, and it has one instance, made before the JVM starts, so no other
// program can hold the name first.
#include "launcher.h"

#include <bcrypt.h>
#include <sddl.h>

namespace swl_launcher {
namespace {

// "D:P(A;;GA;;;SID)": this user only, nothing inherited.
std::wstring user_only_descriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    owned_handle t(token);
    alignas(TOKEN_USER) unsigned char buf[512];
    DWORD n = 0;
    if (!GetTokenInformation(token, TokenUser, buf, sizeof buf, &n))
        return {};
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid))
        return {};
    std::wstring d = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    return d;
}

} // namespace

std::wstring random_hex(size_t bytes) {
    std::string b(bytes, '\0');
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(b.data()),
                                        ULONG(b.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        ExitProcess(70); // never a guessable name
    return wide(hex(b));
}

owned_handle make_pipe(const std::wstring& name, bool duplex) {
    const std::wstring sddl = user_only_descriptor();
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return {};
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    HANDLE h = CreateNamedPipeW(name.c_str(),
                                (duplex ? PIPE_ACCESS_DUPLEX : PIPE_ACCESS_INBOUND) |
                                    FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                    PIPE_REJECT_REMOTE_CLIENTS,
                                1, 65536, 65536, 0, &sa);
    LocalFree(sd);
    return owned_handle(h);
}

bool wait_for_client(HANDLE pipe, HANDLE process) {
    owned_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    if (ConnectNamedPipe(pipe, &ov))
        return true;
    const DWORD e = GetLastError();
    if (e == ERROR_PIPE_CONNECTED)
        return true;
    if (e != ERROR_IO_PENDING)
        return false;
    HANDLE both[2] = {event.get(), process};
    const DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    DWORD n = 0;
    if (which == WAIT_OBJECT_0)
        return GetOverlappedResult(pipe, &ov, &n, FALSE) != FALSE;
    CancelIoEx(pipe, &ov);
    return GetOverlappedResult(pipe, &ov, &n, TRUE) != FALSE;
}

bool client_is(HANDLE pipe, HANDLE process) {
    ULONG pid = 0;
    return GetNamedPipeClientProcessId(pipe, &pid) && pid == GetProcessId(process);
}

} // namespace swl_launcher
