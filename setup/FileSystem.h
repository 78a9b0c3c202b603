// The setup's own questions and changes on single files and folders. Every change asks the file
// layer's test seam first, so transaction tests can make it fail like the system call would.
#pragma once

#include <string>

namespace setup {

// A folder that is not a link or other reparse point.
bool isRealDirectory(const std::wstring& path);
// A file that is neither a folder nor a reparse point.
bool isPlainFile(const std::wstring& path);
// Windows' own comparison of two paths to one file: ordinal, ignoring case.
bool isSamePath(const std::wstring& a, const std::wstring& b);
// Nothing at all by that name: the system says so, rather than failing to look.
bool isMissing(const std::wstring& path);

// False with the last error set when the system call (or the seam) fails.
bool deleteFile(const std::wstring& path);
bool removeFolder(const std::wstring& path);
bool moveFileWriteThrough(const std::wstring& from, const std::wstring& to);

} // namespace setup
