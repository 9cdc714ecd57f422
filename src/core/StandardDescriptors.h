// Standard input, output and error as a program must find them: open.
#pragma once

namespace velisara {

// Opens /dev/null in place of each of descriptors 0, 1 and 2 that is closed, first thing in main: otherwise
// the first file or socket the program opens takes that number, and its own lock file would be read as the
// operator's input, or its log written into a socket.
void OpenClosedStandardDescriptors();

} // namespace velisara
