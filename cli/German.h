#pragma once
// kelvane-cli speaks German: CLI11's help headings, its parse errors and the
// checks of file and folder arguments in German texts.

#include <CLI/CLI.hpp>
#include <string>

namespace kelvane::cli {

// German headings for the help of app and of the subcommands made after.
void UseGermanTexts(CLI::App& app);

// The German text of a parse error, followed by the hint at --help.
std::string GermanFailureMessage(const CLI::App* app, const CLI::Error& error);

// Argument checks with German messages: an existing file, an existing
// folder, a whole number within a range.
CLI::Validator ExistingFileCheck();
CLI::Validator ExistingFolderCheck();
CLI::Validator RangeCheck(unsigned min, unsigned max);

}  // namespace kelvane::cli
