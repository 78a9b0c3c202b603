#include "lib/files/PrivateDirectory.h"

#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/files/MutationFaults.h"
#include "lib/system/UniqueResource.h"
#include "lib/system/WindowsCompat.h"

#include <aclapi.h>

namespace pellarin::files {
namespace {

constexpr DWORD policyError = ERROR_ACCESS_DENIED;

PSID asSid(ByteView sid) {
    return const_cast<std::uint8_t*>(sid.data());
}

void requireOwnedByUser(const std::wstring& folder, ByteView userSid) {
    UniqueLocalMemory<> descriptor;
    PSID owner = nullptr;
    const DWORD result =
        GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, descriptor.put());
    if (result != ERROR_SUCCESS || owner == nullptr || !EqualSid(owner, asSid(userSid))) {
        throw FileFailure("not-owned-by-this-user", policyError);
    }
}

bool folderIsPrivate(const std::wstring& folder, ByteView userSid) {
    UniqueLocalMemory<> descriptor;
    PACL dacl = nullptr;
    const DWORD result =
        GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, descriptor.put());
    return result == ERROR_SUCCESS && isPrivateDescriptor(descriptor.get(), dacl, userSid);
}

} // namespace

Bytes currentUserSid() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        throw FileFailure("open-token", GetLastError());
    }
    DWORD needed = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    // A vector of 8-byte words keeps TOKEN_USER aligned.
    std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t) +
                                      1);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(),
                             static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &needed)) {
        throw FileFailure("token-user", GetLastError());
    }
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    Bytes copy(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) {
        throw FileFailure("copy-sid", GetLastError());
    }
    return copy;
}

bool isPrivateDescriptor(void* securityDescriptor, void* dacl, ByteView userSid) {
    if (securityDescriptor == nullptr || dacl == nullptr) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(securityDescriptor, &control, &revision) ||
        (control & SE_DACL_PROTECTED) == 0) {
        return false;
    }
    const auto* acl = static_cast<PACL>(dacl);
    if (acl->AceCount == 0) {
        return false;
    }
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(static_cast<PACL>(dacl), index, &ace)) {
            return false;
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return false;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (!EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), asSid(userSid))) {
            return false;
        }
    }
    return true;
}

Bytes buildPrivateAcl(ByteView userSid) {
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    access.Trustee.pMultipleTrustee = nullptr;
    access.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(asSid(userSid));
    UniqueLocalMemory<ACL> acl;
    const DWORD result = SetEntriesInAclW(1, &access, nullptr, acl.put());
    if (result != ERROR_SUCCESS) {
        throw FileFailure("acl", result);
    }
    const auto* begin = reinterpret_cast<const std::uint8_t*>(acl.get());
    return Bytes(begin, begin + acl.get()->AclSize);
}

void ensurePrivateDirectory(const std::wstring& folder) {
    if (!createDirectory(folder) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw FileFailure("mkdir", GetLastError());
    }
    const std::optional<FileStatus> status = fileStatus(folder);
    if (!status || (status->attributes & directoryAttribute) == 0 ||
        (status->attributes & reparsePointAttribute) != 0) {
        throw FileFailure("not-a-private-directory", policyError);
    }
    const Bytes userSid = currentUserSid();
    requireOwnedByUser(folder, userSid);
    if (folderIsPrivate(folder, userSid)) {
        return;
    }
    Bytes acl = buildPrivateAcl(userSid);
    const DWORD result =
        injectedFault(Mutation::SetAcl) != 0
            ? GetLastError()
            : SetNamedSecurityInfoW(const_cast<LPWSTR>(folder.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, reinterpret_cast<PACL>(acl.data()), nullptr);
    if (result != ERROR_SUCCESS) {
        throw FileFailure("set-acl", result);
    }
}

} // namespace pellarin::files
