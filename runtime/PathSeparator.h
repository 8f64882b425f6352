// The separator rule of every directory name the suite joins a file name
// to: "/" is appended, unless the path is empty or already ends in "\",
// "/" or ":" (a drive).
#pragma once

#include <string>

std::string AddSeparator(const std::string& path);
