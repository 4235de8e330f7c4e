#include <windows.h>

#include <aclapi.h>

#include <cstring>
#include <string>

#include "platform/host_files.h"
#include "platform/windows/windows_text.h"

namespace swl {

namespace {

struct handle_closer {
    HANDLE h;
    ~handle_closer() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

std::string unreadable(DWORD code) {
    return "cannot be read (Windows error " + std::to_string(code) + ")";
}

// Windows times are 100 ns steps.
int64_t nanoseconds(LARGE_INTEGER t) {
    return t.QuadPart * 100;
}

HANDLE open_for(const char* path, DWORD access) {
    std::wstring wide;
    if (!widen_utf8(path, wide)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // Folders open too (backup semantics), so that they are refused as
    // folders rather than as unreadable.
    return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

struct local_freer {
    PSECURITY_DESCRIPTOR p;
    ~local_freer() {
        if (p != nullptr)
            LocalFree(p);
    }
};

// NT SERVICE\TrustedInstaller, which owns and may write the system's own files.
bool is_trusted_installer(PSID sid) {
    static const DWORD parts[] = {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464};
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!IsValidSid(sid) || *GetSidSubAuthorityCount(sid) != 6 ||
        std::memcmp(GetSidIdentifierAuthority(sid), &nt, sizeof nt) != 0)
        return false;
    for (DWORD i = 0; i < 6; ++i)
        if (*GetSidSubAuthority(sid, i) != parts[i])
            return false;
    return true;
}

// Besides the owner, who may write a user's settings without widening what
// the file can make us trust: the system itself and the administrators,
// who could replace the program as well.
bool trusted_writer(PSID sid, PSID owner) {
    if (owner != nullptr && EqualSid(sid, owner))
        return true;
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinCreatorOwnerRightsSid) || is_trusted_installer(sid);
}

// The rights that change what the file says, or who may: writing or
// appending, its access list or owner, and deleting it (a rename over it
// replaces it).
constexpr ACCESS_MASK write_rights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

// The rights live in the file's access list rather than in mode bits: a
// list that lets another account write is refused, as group or world write
// bits are on Linux, and so is no list at all (everyone may do anything).
// Deny entries are not weighed: an allow entry for another writer is
// refused even where a deny entry before it takes the right back.
bool others_may_write(HANDLE file, DWORD& error) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    local_freer descriptor{nullptr};
    error = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor.p);
    if (error != ERROR_SUCCESS)
        return false;
    if (dacl == nullptr)
        return true;
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
        error = GetLastError();
        return false;
    }
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            error = GetLastError();
            return false;
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue; // for what is made inside, not for this file
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            continue;
        // Both kinds begin with the header, the mask and the SID.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & write_rights) != 0 && !trusted_writer(&allowed->SidStart, owner))
            return true;
    }
    return false;
}

} // namespace

settings_read read_settings_file(const char* path, uint64_t limit, std::string& text,
                                 std::string& reason) {
    text.clear();
    handle_closer file{open_for(path, GENERIC_READ)};
    if (file.h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        reason = unreadable(code);
        return missing(code) ? settings_read::missing : settings_read::refused;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "cannot be read (not a regular file)";
        return settings_read::refused;
    }
    DWORD error = ERROR_SUCCESS;
    if (others_may_write(file.h, error)) {
        reason = "writable by others than its owner";
        return settings_read::refused;
    }
    if (error != ERROR_SUCCESS) {
        reason = unreadable(error);
        return settings_read::refused;
    }
    const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) {
        reason = "cannot be read (larger than 4 MiB)";
        return settings_read::refused;
    }
    text.resize(size_t(size));
    size_t got = 0;
    while (got < text.size()) {
        DWORD n = 0;
        if (!ReadFile(file.h, text.data() + got, DWORD(text.size() - got), &n, nullptr)) {
            const DWORD code = GetLastError();
            text.clear();
            reason = unreadable(code);
            return settings_read::refused;
        }
        if (n == 0)
            break; // shrank while read: what is there is the file
        got += n;
    }
    text.resize(got);
    return settings_read::read;
}

file_version version_of(const char* path) {
    file_version v;
    handle_closer file{open_for(path, FILE_READ_ATTRIBUTES)};
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info) ||
        !GetFileInformationByHandleEx(file.h, FileBasicInfo, &basic, sizeof basic)) {
        v.error = int(GetLastError());
        return v;
    }
    v.error = 0;
    v.device = info.dwVolumeSerialNumber;
    v.identity = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    v.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    v.modified_ns = nanoseconds(basic.LastWriteTime);
    v.changed_ns = nanoseconds(basic.ChangeTime);
    return v;
}

} // namespace swl
