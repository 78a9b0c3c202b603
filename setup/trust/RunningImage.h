// The running program as the loader mapped it, and whether a program file is that image: Windows
// lets a running program's file be renamed and another put at its path, so the file that
// GetModuleFileNameW names may be another program by the time the setup opens it.
#pragma once

#include "lib/Bytes.h"

namespace setup {

// The running program's image: SizeOfImage bytes from the base it was mapped at.
pellarin::ByteView runningImage();

// True when the file's headers and its resource section (which holds the embedded host and the
// version block) equal the mapped image's byte for byte. ImageBase is left out, as the loader sets
// it to where it mapped the image; code and data are not compared, as relocation changes them.
bool isImageOfFile(pellarin::ByteView image, pellarin::ByteView file);

} // namespace setup
