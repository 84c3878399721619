// kelvane-cli: the tagging job of Kelvane for scripts and servers, built from
// the same engine and the same per-image steps as the window's command.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>

#include "cli/CliCommands.h"
#include "cli/Exif.h"
#include "cli/Xmp.h"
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
  kelvane-cli xmp bild.jpg > bild.xmp
  kelvane-cli tag --byline "Anna Berg=Fotografin" --city Köln --keyword Dom --keyword Rhein shooting/
  kelvane-cli tag --template vorlage.jpg --headline "Neuer Titel" *.jpg
  kelvane-cli tag --all --template vorlage.jpg --no-date *.jpg
  kelvane-cli tag --copyright "© Studio Nord" --output-dir /srv/ausgabe --overwrite bilder/

Exit-Status: 0 alle Dateien geschrieben (oder im Ausgabeordner bewusst übersprungen),
1 mindestens eine Datei nicht geschrieben, 2 falscher Aufruf.
)";

// YYYY-MM-DD, digits only, a real calendar date.
zelk::TDateTime ParseDate(const std::string& text) {
  const auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  };
  zelk::TDateTime date = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4) || !digits(5, 2) || !digits(8, 2) ||
      !zelk::TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)),
                           date))
    throw CLI::ValidationError("--date", "kein gültiges Datum (JJJJ-MM-TT): " + text);
  return date;
}

// The template's fields that count without --all: those it holds. An empty
// text, an empty list or no date stays unset, so the images keep theirs.
void KeepHeldFields(TFieldSet& f) {
  const auto text = [](std::optional<std::string>& field) {
    if (field && Trim(*field).empty()) field.reset();
  };
  const auto list = [](auto& field) {
    if (field && field->empty()) field.reset();
  };
  list(f.Bylines);
  text(f.CopyrightNotice);
  text(f.City);
  text(f.CountryName);
  text(f.ProvinceOrState);
  text(f.SubLocation);
  if (f.DateCreated && *f.DateCreated == 0) f.DateCreated.reset();
  text(f.Source);
  text(f.Credit);
  list(f.Keywords);
  list(f.Contacts);
  text(f.Headline);
  text(f.CaptionOrAbstract);
}

// The single-line fields and the caption are written trimmed, as the window
// writes them; keywords, contacts and by-lines are written as given.
void TrimTexts(TFieldSet& f) {
  for (std::optional<std::string>* field : {&f.CopyrightNotice, &f.City, &f.CountryName, &f.ProvinceOrState,
                                            &f.SubLocation, &f.Source, &f.Credit, &f.Headline, &f.CaptionOrAbstract})
    if (*field) **field = Trim(**field);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kelvane-cli: IPTC-Daten von JPEG-Dateien anzeigen und setzen", "kelvane-cli"};
  app.footer(kExamples);
  app.require_subcommand(1);
  app.set_help_flag("-h,--help", "Diese Hilfe anzeigen");
  app.set_help_all_flag("--help-all", "Hilfe zu allen Befehlen");

  TShowOptions show;
  CLI::App* showCmd = app.add_subcommand(
      "show", "Zeigt die IPTC-Datensätze jeder Datei: eine Zeile je Datensatz, \"Datensatz:Nummer Text\", "
              "z. B. \"2:25 Berg\". Beispiel: kelvane-cli show bild.jpg");
  showCmd->add_flag("--json", show.Json,
                    "Ein JSON-Objekt je Datei, z. B. {\"file\": \"bild.jpg\", \"datasets\": "
                    "[{\"tag\": \"2:25\", \"text\": \"Berg\"}]}");
  showCmd->add_option("FILE", show.Files, "JPEG-Dateien, z. B. bild.jpg *.jpg")->required()->type_name("DATEI");

  TExifOptions exif;
  CLI::App* exifCmd = app.add_subcommand(
      "exif", "Zeigt die Exif-Tags jeder Datei: eine Zeile je Tag, \"Abschnitt Nummer Typ Anzahl Text\", "
              "z. B. \"main 271 2 6 Canon\". Beispiel: kelvane-cli exif bild.jpg");
  exifCmd->add_flag("--json", exif.Json,
                    "Ein JSON-Objekt je Datei, z. B. {\"file\": \"bild.jpg\", \"byteOrder\": \"II\", "
                    "\"sections\": {\"main\": [{\"id\": 271, \"type\": 2, \"count\": 6, \"text\": \"Canon\"}], ...}, "
                    "\"flags\": {}}");
  exifCmd->add_option("FILE", exif.Files, "JPEG-Dateien, z. B. bild.jpg *.jpg")->required()->type_name("DATEI");

  TXmpOptions xmp;
  CLI::App* xmpCmd = app.add_subcommand(
      "xmp", "Gibt das XMP-Paket jeder Datei als UTF-8-Text aus; eine Datei ohne XMP gibt nichts aus. "
             "Beispiel: kelvane-cli xmp bild.jpg > bild.xmp");
  xmpCmd->add_option("FILE", xmp.Files, "JPEG-Dateien, z. B. bild.jpg *.jpg")->required()->type_name("DATEI");

  TTagOptions tag;
  std::vector<std::string> bylines, keywords, contacts;
  std::string copyright, city, country, state, sublocation, dateText, source, credit, headline, caption, templ;
  bool noDate = false, all = false;
  std::string outputDir;
  unsigned jobs = 0;
  CLI::App* tagCmd = app.add_subcommand(
      "tag", "Schreibt die angegebenen Felder in jede Datei (Ordner: alle *.jpg darin, rekursiv). "
             "Ohne --all bleiben alle nicht genannten Datensätze, wie sie sind; ein leerer Text "
             "(z. B. --city \"\") entfernt das Feld. Beispiel: kelvane-cli tag --city Köln bilder/");
  // Each occurrence of a repeatable option takes exactly one value, so that
  // "--keyword Dom bild.jpg" does not take the file for a second keyword.
  const auto repeatable = [&](const char* name, std::vector<std::string>& values, const char* help) {
    return tagCmd->add_option(name, values, help)->allow_extra_args(false)->take_all()->type_name("TEXT");
  };
  repeatable("--byline", bylines,
             "Autor NAME oder NAME=TITEL, mehrfach in dieser Reihenfolge (2:80, 2:85), "
             "z. B. --byline \"Anna Berg=Fotografin\" --byline \"Ben Kurz\"")
      ->type_name("NAME[=TITEL]");
  tagCmd->add_option("--copyright", copyright, "Copyright-Vermerk (2:116), z. B. --copyright \"© Studio Nord\"");
  tagCmd->add_option("--city", city, "Aufnahmeort (2:90), z. B. --city Köln");
  tagCmd->add_option("--country", country, "Land (2:101), z. B. --country Deutschland");
  tagCmd->add_option("--state", state, "Provinz oder Bundesland (2:95), z. B. --state Bayern");
  tagCmd->add_option("--sublocation", sublocation, "Ortsteil (2:92), z. B. --sublocation Altstadt");
  auto* dateOpt = tagCmd->add_option("--date", dateText, "Aufnahmedatum JJJJ-MM-TT (2:55), z. B. --date 2024-05-17")
                      ->type_name("JJJJ-MM-TT");
  auto* noDateOpt = tagCmd->add_flag("--no-date", noDate, "Aufnahmedatum entfernen");
  dateOpt->excludes(noDateOpt);
  tagCmd->add_option("--source", source, "Verbreiter des Bildes (2:115), z. B. --source \"Agentur Nord\"");
  tagCmd->add_option("--credit", credit, "Vermerk bei Publikation (2:110), z. B. --credit \"Foto: Anna Berg\"");
  repeatable("--keyword", keywords,
             "Schlagwort, mehrfach in dieser Reihenfolge (2:25), z. B. --keyword Dom --keyword Rhein");
  repeatable("--contact", contacts, "Kontakt, mehrfach (2:118), z. B. --contact \"Redaktion Nord\"");
  tagCmd->add_option("--headline", headline, "Titel (2:105), z. B. --headline \"Hafen im Nebel\"");
  tagCmd->add_option("--caption", caption,
                     "Beschreibung (2:120), Zeilenumbrüche bleiben, z. B. --caption \"Nebel über dem Hafen\"");
  tagCmd
      ->add_option("--template", templ,
                   "Felder zuerst aus einem getaggten Bild übernehmen (wie \"als Vorlage verwenden\"); "
                   "ohne --all nur die Felder, die es enthält. Einzeln angegebene Optionen ersetzen "
                   "seine Werte, z. B. --template vorlage.jpg --headline \"Neuer Titel\"")
      ->check(CLI::Validator(CLI::ExistingFile).description(""))
      ->type_name("BILD");
  tagCmd->add_flag("--all", all,
                   "Den ganzen Feldsatz anwenden wie das Fenster: nicht angegebene Felder werden geleert, "
                   "ohne --date wird das Aufnahmedatum entfernt, z. B. --all --template vorlage.jpg");
  auto* outOpt = tagCmd
                     ->add_option("--output-dir", outputDir,
                                  "Kopien in diesem (vorhandenen) Ordner erzeugen statt die Originale zu ändern; "
                                  "vorhandene Dateien dort werden übersprungen, z. B. --output-dir /srv/ausgabe")
                     ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
                     ->type_name("ORDNER");
  tagCmd->add_flag("--overwrite", tag.Overwrite, "Vorhandene Dateien im Ausgabeordner überschreiben")->needs(outOpt);
  tagCmd->add_option("-j,--jobs", jobs,
                     "Anzahl gleichzeitig bearbeiteter Dateien (Standard: nach Prozessorkernen), z. B. -j 1")
      ->check(CLI::Range(1u, 64u).description(""))
      ->type_name("N");
  tagCmd->add_option("FILE_OR_FOLDER", tag.Inputs, "JPEG-Dateien oder Ordner, z. B. bild.jpg bilder/")
      ->required()
      ->type_name("PFAD");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  if (*showCmd) return RunShow(show, stdout, stderr);
  if (*exifCmd) return RunExif(exif, stdout, stderr);
  if (*xmpCmd) return RunXmp(xmp, stdout, stderr);

  try {
    TFieldSet& f = tag.Fields;
    if (!templ.empty()) {
      zelk::TIPTCData data;
      try {
        data.LoadFromJPEG(templ);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Die Vorlage konnte nicht gelesen werden: %s: %s\n", e.what(), templ.c_str());
        return kExitFailed;
      }
      f = ReadFieldSet(data);
      if (!all) KeepHeldFields(f);
    } else if (all) {
      f = TFieldSet::Cleared();
    }
    if (tagCmd->count("--byline")) {
      f.Bylines.emplace();
      for (const auto& line : bylines) {
        const auto eq = line.find('=');
        f.Bylines->emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
      }
    }
    const auto text = [&](const char* name, const std::string& value, std::optional<std::string>& field) {
      if (tagCmd->count(name)) field = value;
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
    TrimTexts(f);
    if (tagCmd->count("--keyword")) f.Keywords = keywords;
    if (tagCmd->count("--contact")) f.Contacts = contacts;
    if (*dateOpt) f.DateCreated = ParseDate(dateText);
    if (noDate) f.DateCreated = 0;
    if (*outOpt) tag.OutputDir = outputDir;
    tag.Workers = jobs;
    tag.Progress = ::isatty(STDERR_FILENO) == 1;
  } catch (const CLI::ValidationError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  if (UsesYearPlaceholder(tag.Fields)) {
    std::fprintf(stderr, "%s\n", kYearPlaceholderUnavailable);
    return kExitUsage;
  }
  return RunTag(tag, stdout, stderr);
}
