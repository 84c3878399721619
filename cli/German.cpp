/*
 * Makes the CLI11 command line speak German, in its help as well as in its errors. UseGermanTexts
 * installs a formatter with translated labels and registers GermanFailureMessage, which rebuilds
 * CLI11's English errors by cutting the names out of their text. That depends on CLI11's wording,
 * so a changed phrase there calls for a look here. The validators at the end supply German
 * messages of their own, which pass through unchanged.
 */
#include "cli/German.h"

#include <cstring>

#include "fs/eFileTools.h"

namespace kelvane::cli {

namespace {

// CLI11 writes the name an error is about at the start or end of its
// English text; what is left once the English part is taken off.
std::string Without(std::string text, const std::string& part) {
  // Removes the first occurrence only; a text without the part comes back as it was.
  if (const auto at = text.find(part); at != std::string::npos) text.erase(at, part.size());
  return text;
}

std::string AfterColon(const std::string& text) {
  // Cuts at the first colon followed by a blank: "Could not convert: -j = abc" gives "-j = abc".
  // Without one the whole text is kept, so no information is lost.
  const auto colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// CLI11 puts an option's relations to other options after its value name
// ("--no-date Excludes: --date"), which pushes the description onto a line
// of its own; here they end the description as a German sentence instead.
class TGermanFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    // A text set explicitly for the option replaces everything built below.
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    std::string out;
    // A type size of 0 marks a flag, which takes no value and so shows no value name.
    if (opt->get_type_size() != 0) {
      if (!opt->get_type_name().empty()) out += " " + get_label(opt->get_type_name());
      if (!opt->get_default_str().empty()) out += "=" + opt->get_default_str();
      // This maximum is CLI11's mark for "any number of values", hence the dots instead of a
      // count.
      if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) {
        out += " ...";
      } else if (opt->get_expected_min() > 1) {
        out += " x " + std::to_string(opt->get_expected());
      }
      if (opt->get_required()) out += " " + get_label("REQUIRED");
    }
    return out;
  }

  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string out = opt->get_description();
    const auto names = [](const auto& options) {
      std::string list;
      for (const CLI::Option* other : options) list += (list.empty() ? "" : ", ") + other->get_name();
      return list;
    };
    // Appended to the description, for example "; nicht mit --date". make_option_opts leaves these
    // relations out, so they would vanish from the help without this.
    if (!opt->get_needs().empty()) out += "; nur mit " + names(opt->get_needs());
    if (!opt->get_excludes().empty()) out += "; nicht mit " + names(opt->get_excludes());
    return out;
  }
};

}  // namespace

// Call it before adding options and subcommands: CLI11 hands the option defaults, the formatter
// and the failure message on to them when they are created.
void UseGermanTexts(CLI::App& app) {
  // Must come before the labels, which are stored in the formatter object itself.
  app.formatter(std::make_shared<TGermanFormatter>());
  const auto formatter = app.get_formatter();
  formatter->label("Usage", "Aufruf");
  formatter->label("Positionals", "Argumente");
  formatter->label("REQUIRED", "PFLICHT");
  formatter->label("Needs", "Braucht");
  formatter->label("Excludes", "Schließt aus");
  formatter->label("OPTIONS", "OPTIONEN");
  formatter->label("SUBCOMMAND", "BEFEHL");
  formatter->label("SUBCOMMANDS", "BEFEHLE");
  formatter->label("Env", "Umgebung");
  app.option_defaults()->group("Optionen");
  app.failure_message(GermanFailureMessage);
}

std::string GermanFailureMessage(const CLI::App* app, const CLI::Error& error) {
  const std::string text = error.what();
  std::string message;
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    // A missing subcommand is recognised by that word in the text. Otherwise the name remains:
    // "--out is required" becomes "Es fehlt: --out." The longer phrase is removed first, or a
    // stray " is" would be left.
    message = text.find("subcommand") != std::string::npos
                  ? "Ein Befehl fehlt (show, exif, xmp, tag, sidecar, undo oder recover)."
                  : "Es fehlt: " + Without(Without(text, " is required"), " required") + ".";
  } else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    message = "Nicht erwartet: " + AfterColon(text) + ".";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    message = "Zu " + text.substr(0, text.find(':')) + " fehlt ein Wert oder es sind zu viele.";
  } else if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    // The 10 used below is the length of " excludes " with both blanks, and " requires " has the
    // same length. "--no-date excludes --date" thus splits into "--no-date" and "--date".
    const auto at = text.find(" excludes ");
    message = at == std::string::npos ? text
                                      : text.substr(0, at) + " und " + text.substr(at + 10) +
                                            " schließen einander aus.";
  } else if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
    const auto at = text.find(" requires ");
    message = at == std::string::npos ? text : text.substr(0, at) + " geht nur mit " + text.substr(at + 10) + ".";
  } else if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    message = "Kein gültiger Wert: " + AfterColon(text) + ".";
  } else {
    // The validators and the checks of kelvane-cli itself speak German already.
    message = text;
  }
  std::string out = message + "\n";
  // The help option can be switched off in CLI11, and then its pointer is null.
  if (app->get_help_ptr() != nullptr) out += "Mehr dazu mit " + app->get_help_ptr()->get_name() + ".\n";
  return out;
}

CLI::Validator ExistingFileCheck() {
  // In a CLI11 validator an empty result means accepted, and any other text is the error message.
  // The check runs while parsing, so opening the file later can still fail.
  return CLI::Validator(
      [](std::string& path) { return FileExists(path) ? std::string() : "Datei nicht gefunden: " + path; }, "");
}

CLI::Validator ExistingFolderCheck() {
  return CLI::Validator(
      [](std::string& path) { return DirectoryExists(path) ? std::string() : "Ordner nicht gefunden: " + path; }, "");
}

CLI::Validator RangeCheck(unsigned min, unsigned max) {
  // The limits are captured by value because the validator outlives this call.
  return CLI::Validator(
      [min, max](std::string& text) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &end, 10);
        // An empty text would otherwise pass as 0, and strtoul would wrap "-1" to a huge number.
        // The test of *end rejects trailing characters, as in "8x". The comparison uses the
        // unsigned long itself, since narrowing it first could bring a too large number back into
        // the range.
        if (text.empty() || *end != '\0' || text[0] == '-' || value < min || value > max)
          return "Erlaubt ist eine Zahl von " + std::to_string(min) + " bis " + std::to_string(max) + ": " + text;
        return std::string();
      },
      "");
}

}  // namespace kelvane::cli
