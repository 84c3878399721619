// kelvane-cli: the tagging job of Kelvane for scripts and servers, built from
// the same engine and the same per-image steps as the window's command.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/CliCommands.h"
#include "exif/DateTime.h"
#include "exif/IPTC.h"
#include "fs/eFileTools.h"

using namespace kelvane;
using namespace kelvane::cli;

namespace {

const char* const kExamples = R"(
Beispiele:
  kelvane-cli show bild.jpg
  kelvane-cli show --json *.jpg
  kelvane-cli tag --byline "Anna Berg=Fotografin" --city Köln --keyword Dom --keyword Rhein shooting/
  kelvane-cli tag --all --template vorlage.jpg --headline "Neuer Titel" *.jpg
  kelvane-cli tag --copyright "© Studio Nord" --output-dir /srv/ausgabe --overwrite bilder/

Exit-Status: 0 alle Dateien geschrieben, 1 mindestens eine Datei fehlgeschlagen, 2 falscher Aufruf.
)";

zelk::TDateTime ParseDate(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  zelk::TDateTime date = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || text.size() != 10 ||
      !zelk::TryEncodeDate(y, m, d, date))
    throw CLI::ValidationError("--date", "kein gültiges Datum (JJJJ-MM-TT): " + text);
  return date;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kelvane-cli: IPTC-Daten von JPEG-Dateien anzeigen und setzen", "kelvane-cli"};
  app.footer(kExamples);
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Hilfe zu allen Befehlen");

  TShowOptions show;
  CLI::App* showCmd = app.add_subcommand("show", "Zeigt die IPTC-Datensätze jeder Datei (Datensatz record:dataset und Text).");
  showCmd->add_flag("--json", show.Json, "Ein JSON-Objekt je Datei: {\"file\": ..., \"datasets\": [{\"tag\": \"2:25\", \"text\": ...}]}");
  showCmd->add_option("FILE", show.Files, "JPEG-Dateien")->required();

  TTagOptions tag;
  std::vector<std::string> bylines, keywords, contacts;
  std::string copyright, city, country, state, sublocation, dateText, source, credit, headline, caption, templ;
  bool noDate = false, all = false;
  std::string outputDir;
  unsigned jobs = 0;
  CLI::App* tagCmd = app.add_subcommand(
      "tag", "Schreibt die angegebenen Felder in jede Datei (Ordner: alle *.jpg darin, rekursiv). "
             "Ohne --all bleiben alle nicht genannten Datensätze, wie sie sind.");
  tagCmd->add_option("--byline", bylines, "Autor NAME oder NAME=TITEL (mehrfach, in dieser Reihenfolge)");
  tagCmd->add_option("--copyright", copyright, "Copyright-Vermerk (2:116)");
  tagCmd->add_option("--city", city, "Aufnahmeort (2:90)");
  tagCmd->add_option("--country", country, "Land (2:101)");
  tagCmd->add_option("--state", state, "Provinz oder Bundesland (2:95)");
  tagCmd->add_option("--sublocation", sublocation, "Ortsteil (2:92)");
  auto* dateOpt = tagCmd->add_option("--date", dateText, "Aufnahmedatum JJJJ-MM-TT (2:55)");
  auto* noDateOpt = tagCmd->add_flag("--no-date", noDate, "Aufnahmedatum entfernen");
  dateOpt->excludes(noDateOpt);
  tagCmd->add_option("--source", source, "Verbreiter des Bildes (2:115)");
  tagCmd->add_option("--credit", credit, "Vermerk bei Publikation (2:110)");
  tagCmd->add_option("--keyword", keywords, "Schlagwort (mehrfach, 2:25)");
  tagCmd->add_option("--contact", contacts, "Kontakt (mehrfach, 2:118)");
  tagCmd->add_option("--headline", headline, "Titel (2:105)");
  tagCmd->add_option("--caption", caption, "Beschreibung (2:120)");
  tagCmd->add_option("--template", templ, "Felder zuerst aus einem getaggten Bild übernehmen; angegebene Optionen ersetzen einzelne Felder")
      ->check(CLI::ExistingFile);
  tagCmd->add_flag("--all", all, "Den ganzen Feldsatz anwenden wie das Fenster: nicht angegebene Felder werden geleert, "
                                 "ohne --date wird das Aufnahmedatum entfernt");
  auto* outOpt = tagCmd->add_option("--output-dir", outputDir, "Kopien in diesem Ordner erzeugen statt die Originale zu ändern");
  tagCmd->add_flag("--overwrite", tag.Overwrite, "Vorhandene Dateien im Ausgabeordner überschreiben")->needs(outOpt);
  tagCmd->add_option("-j,--jobs", jobs, "Anzahl paralleler Dateien (Standard: Zahl der Prozessorkerne)");
  tagCmd->add_option("FILE_OR_FOLDER", tag.Inputs, "JPEG-Dateien oder Ordner")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  if (*showCmd) return RunShow(show, stdout, stderr);

  try {
    TFieldSet& f = tag.Fields;
    if (!templ.empty()) {
      zelk::TIPTCData data;
      data.LoadFromJPEG(templ);
      f = ReadFieldSet(data);
    } else if (all) {
      f.Bylines.emplace();
      f.CopyrightNotice = f.City = f.CountryName = f.ProvinceOrState = f.SubLocation = "";
      f.Source = f.Credit = f.Headline = f.CaptionOrAbstract = "";
      f.Keywords.emplace();
      f.Contacts.emplace();
      f.DateCreated = 0;
    }
    if (tagCmd->count("--byline")) {
      f.Bylines.emplace();
      for (const auto& line : bylines) {
        const auto eq = line.find('=');
        f.Bylines->emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
      }
    }
    const auto text = [&](const char* name, const std::string& value, std::optional<std::string>& field) {
      if (tagCmd->count(name)) field = Trim(value);
    };
    text("--copyright", copyright, f.CopyrightNotice);
    text("--city", city, f.City);
    text("--country", country, f.CountryName);
    text("--state", state, f.ProvinceOrState);
    text("--sublocation", sublocation, f.SubLocation);
    text("--source", source, f.Source);
    text("--credit", credit, f.Credit);
    text("--headline", headline, f.Headline);
    text("--caption", caption, f.CaptionOrAbstract);
    if (tagCmd->count("--keyword")) f.Keywords = keywords;
    if (tagCmd->count("--contact")) f.Contacts = contacts;
    if (*dateOpt) f.DateCreated = ParseDate(dateText);
    if (noDate) f.DateCreated = 0;
    if (*outOpt) tag.OutputDir = outputDir;
    tag.Workers = jobs;
    tag.Progress = ::isatty(STDERR_FILENO) == 1;
  } catch (const CLI::ValidationError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", templ.c_str(), e.what());
    return kExitFailed;
  }
  if (UsesYearPlaceholder(tag.Fields)) {
    std::fprintf(stderr, "%s\n", kYearPlaceholderUnavailable);
    return kExitUsage;
  }
  return RunTag(tag, stdout, stderr);
}
