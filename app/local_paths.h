// File names as the system holds them: bytes, which need not be UTF-8 (a name
// written in Latin-1 is as good a name as any). A QString cannot carry such a
// name, so paths travel as std::string through the program and cross the
// session bus, whose strings are UTF-8, as file:// URIs with every byte
// percent-encoded. Plain functions, any thread.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace tamzel {

// path made absolute against the current directory, "." and ".." taken out.
std::string absolutePath(const std::string& path);

// The file:// URI of an absolute path. A UTF-8 name is written as Qt writes
// it; another has each byte outside the URI's safe set percent-encoded.
QString fileUri(const std::string& absolute);

// The path a file:// URI names (its host empty or "localhost"), as bytes: a
// percent-encoded byte stands for itself, whether or not it is UTF-8. None for
// another scheme or host.
std::optional<std::string> pathFromFileUri(const QString& uri);

} // namespace tamzel
