// Folders that only the current user can reach, and that are never taken over from someone else.
#pragma once

#include "lib/Bytes.h"

#include <string>

namespace pellarin::files {

// The current user's SID. Throws FileFailure "open-token", "token-user", "copy-sid".
Bytes currentUserSid();

// Creates the folder if missing (its parent must exist), refuses links, non-folders and folders
// owned by others, and gives it one inherited full-control entry for the user alone. Throws
// FileFailure "mkdir", "not-a-private-directory", "not-owned-by-this-user", "acl", "set-acl".
void ensurePrivateDirectory(const std::wstring& folder);

// Whether a folder's descriptor already grants the user alone: a protected DACL with at least one
// entry, every entry an allow entry for the user (masks and flags are not examined). The
// descriptor and DACL are the system's (SECURITY_DESCRIPTOR*, ACL*); a null DACL is not private.
bool isPrivateDescriptor(void* securityDescriptor, void* dacl, ByteView userSid);

// The replacement DACL: one allow entry, GENERIC_ALL, inherited by folders and files. Throws
// FileFailure "acl". The bytes are a complete ACL.
Bytes buildPrivateAcl(ByteView userSid);

} // namespace pellarin::files
