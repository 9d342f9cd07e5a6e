#pragma once
// NearestWord.h - the word a person most likely meant: for "did you mean ...?" in messages about a
// misspelt mode, field name or value.
#include <string>
#include <string_view>
#include <vector>

// The candidate closest to `word` (edit distance, letter case ignored), or "" when none is close
// enough to be a likely slip: at most one edit for short words, a third of the word's length else.
std::string NearestWord(std::string_view word, const std::vector<std::string>& candidates);
