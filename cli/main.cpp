// kelvane-cli: the tagging and sidecar jobs of Kelvane for scripts and
// servers, built from the same engine and the same per-image steps as the
// window's commands.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "cli/CliCommands.h"
#include "cli/Exif.h"
#include "cli/German.h"
#include "cli/Xmp.h"
#include "core/FieldSetFile.h"
#include "core/IptcCharset.h"
#include "core/PictureRead.h"
#include "exif/base/DateTime.h"
#include "exif/base/Utf8.h"
#include "exif/iptc/IPTC.h"
#include "fs/eFileTools.h"

using namespace kelvane;
using namespace kelvane::cli;

namespace {

// Every one-line text field of the set and the caption.
template <class Fn>
void ForEachTextField(TFieldSet& f, Fn&& fn) {
  // KeepHeldFields and TrimTexts both work through this list, so a new text field has to be added
  // here to be dropped when a template holds it empty and to be trimmed before writing. By-lines,
  // keywords, contacts and the date have other types and are handled apart. The list holds
  // pointers, so fn changes the set itself.
  for (std::optional<std::string>* field :
       {&f.CopyrightNotice, &f.City, &f.CountryName, &f.ProvinceOrState, &f.SubLocation, &f.Source, &f.Credit,
        &f.Headline, &f.CaptionOrAbstract, &f.ObjectName, &f.Instructions, &f.JobId, &f.CountryCode,
        &f.CaptionWriter, &f.TimeCreated, &f.CreatorEmail, &f.CreatorPhone, &f.CreatorUrl, &f.CreatorAddress,
        &f.CreatorCity, &f.CreatorPostalCode, &f.CreatorCountry, &f.UsageTerms})
    fn(*field);
}

// Shown below the program's help. The exit states at its end are what scripts rely on; main and
// the Run functions have to return values that match them.
const char* const kExamples = R"(
Beispiele:
  kelvane-cli show bild.jpg
  kelvane-cli show --json *.jpg
  kelvane-cli xmp bild.jpg > bild.xmp
  kelvane-cli tag --byline "Anna Berg=Fotografin" --city Köln --keyword Dom --keyword Rhein shooting/
  kelvane-cli tag --template vorlage.jpg --headline "Neuer Titel" *.jpg
  kelvane-cli tag --all --template vorlage.jpg --no-date *.jpg
  kelvane-cli tag --copyright "© Studio Nord" --output-dir /srv/ausgabe --overwrite bilder/
  kelvane-cli tag --copyright "© %Y Studio Nord" --exif-date bilder/
  kelvane-cli tag --dry-run --city Köln --headline "" bilder/
  kelvane-cli tag --xmp-create --city Köln bilder/
  kelvane-cli tag --add-keyword Hafen --caption "%F, %D" bilder/
  kelvane-cli tag --fields agentur.xmp --clear instructions bilder/
  kelvane-cli undo --list
  kelvane-cli undo
  kelvane-cli recover
  kelvane-cli sidecar bilder/
  kelvane-cli tag --city Köln IMG_0001.NEF       # schreibt IMG_0001.xmp, die NEF-Datei bleibt
  kelvane-cli tag --jpeg-only --city Köln bilder/
  kelvane-cli sidecar --output-dir /srv/xmp bilder/

Exit-Status: 0 alle Dateien geschrieben (oder im Ausgabeordner bewusst übersprungen),
bei --dry-run alle Dateien lesbar, bei undo alles zurückgenommen, bei sidecar alle
XMP-Dateien erstellt;
1 mindestens eine Datei nicht geschrieben, nicht lesbar oder nicht zurückgenommen;
2 falscher Aufruf.
)";

// YYYY-MM-DD, digits only, a real calendar date.
zelk::TDateTime ParseDate(const std::string& text) {
  // Reads text without a bounds check; the length test ahead of the calls below keeps each index
  // under 10.
  const auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  };
  zelk::TDateTime date = 0;
  // The tests run from left to right and stop at the first that fails: the length, so that the
  // fixed positions exist, then hyphens and digits, so that stoi gets nothing but digits, and last
  // the calendar. 2024-5-17 fails on its 9 characters, 2024-02-30 only on the calendar.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4) || !digits(5, 2) || !digits(8, 2) ||
      !zelk::TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)),
                           date))
    throw CLI::ValidationError("--date", "kein gültiges Datum (JJJJ-MM-TT): " + text);
  // The day before 1900 is the field set's "no date"; such dates would
  // remove the date created instead of writing it.
  if (date < zelk::EncodeDate(1900, 1, 1))
    throw CLI::ValidationError("--date", "Daten vor dem 1900-01-01 sind nicht möglich: " + text);
  return date;
}

// Values are written as UTF-8 and declared so; bytes of another encoding (a
// Latin-1 terminal) would be garbled in every reader.
void RequireUtf8(const char* option, const std::string& value) {
  // The exception is caught at the end of main and gives kExitUsage, before the tag run starts.
  if (!zelk::IsValidUtf8(value))
    throw CLI::ValidationError(option, "der Wert ist kein UTF-8-Text; bitte das Terminal auf UTF-8 stellen");
}

// "(2:90, höchstens 32 Bytes)" for the help of an option.
std::string DatasetHelp(zelk::TIPTCTagID id) {
  // The ids looked up here belong to record 2. One that the table does not know shows 0 bytes
  // instead of failing.
  const zelk::TIPTCDatasetInfo* info = zelk::FindIPTCDataset(2, id);
  return zelk::Format("(2:%d, höchstens %u Bytes)", id, info ? info->MaxBytes : 0);
}

// The template's fields that count without --all: those it holds. An empty
// text, an empty list or no date stays unset, so the images keep theirs.
void KeepHeldFields(TFieldSet& f) {
  // Serves the three lists alike. The reset turns "held but empty" into "unset", which is the
  // difference between removing the field from each image and leaving it alone.
  const auto list = [](auto& field) {
    if (field && field->empty()) field.reset();
  };
  list(f.Bylines);
  ForEachTextField(f, [](std::optional<std::string>& field) {
    // Judged by the trimmed text, so a field of nothing but blanks counts as empty. The value
    // itself is not trimmed here.
    if (field && Trim(*field).empty()) field.reset();
  });
  // 0 is a set date that means "no date" and would remove the date from the images.
  if (f.DateCreated && *f.DateCreated == 0) f.DateCreated.reset();
  list(f.Keywords);
  list(f.Contacts);
}

// The single-line fields and the caption are written trimmed, as the window
// writes them; keywords, contacts and by-lines are written as given.
void TrimTexts(TFieldSet& f) {
  ForEachTextField(f, [](std::optional<std::string>& field) {
    // A text of blanks becomes empty but stays set, so it still removes the field.
    if (field) *field = Trim(*field);
  });
}

// A subcommand listed under "Befehle", its options under "Optionen".
CLI::App* Command(CLI::App& app, const char* name, const std::string& description) {
  CLI::App* command = app.add_subcommand(name, description);
  command->group("Befehle");
  // The defaults reach just the options added from now on, so they are set before the caller adds
  // its own. The help option exists already and is moved to the group by hand below.
  command->option_defaults()->group("Optionen");
  command->set_help_all_flag();  // --help-all belongs to the program, not to each command
  if (CLI::Option* help = command->get_help_ptr()) help->group("Optionen");
  return command;
}

// -j,--jobs of the commands that work on many files.
void AddJobsOption(CLI::App* command, unsigned& workers) {
  // Without the option workers keeps its value, and RunTag and RunSidecar take 0 for the default.
  // The check refuses 0 and anything above 64 while parsing.
  command->add_option("-j,--jobs", workers,
                      "Anzahl gleichzeitig bearbeiteter Dateien (Standard: nach Prozessorkernen), z. B. -j 1")
      ->check(RangeCheck(1, 64))
      ->type_name("N");
}

// The files and folders a writing command works on.
void AddInputsOption(CLI::App* command, std::vector<std::string>& inputs) {
  // required() makes a call without a path a usage error. The empty type name keeps CLI11 from
  // printing a type word behind the argument in the help.
  command
      ->add_option("DATEI_ODER_ORDNER", inputs,
                   "JPEG-Dateien, Rohdateien (.cr2 .nef .arw .dng ...) oder Ordner, z. B. bild.jpg bild.nef bilder/")
      ->required()
      ->type_name("");
}

// --jpeg-only of the commands that search folders.
void AddJpegOnlyOption(CLI::App* command, bool& jpegOnly) {
  // The flag narrows the search of folders; a file named on the command line is passed through by
  // ExpandInputs whatever its ending.
  command->add_flag(
      "--jpeg-only", jpegOnly,
      "In Ordnern nur JPEG-Dateien (*.jpg, *.jpeg, *.jpe) nehmen, keine Rohdateien, z. B. --jpeg-only bilder/");
}

// --sidecar-name of the commands that write sidecars.
void AddSidecarNameOption(CLI::App* command, std::string& name) {
  // The two names are patterns and not file names. NamingOf tells them apart by their length, so a
  // change to the list here has to be carried over there.
  command
      ->add_option("--sidecar-name", name,
                   "Name neuer XMP-Dateien: BILD.xmp (Lightroom, Capture One, Photo Mechanic, Bridge; Standard) oder "
                   "BILD.nef.xmp (darktable); eine vorhandene unter dem anderen Namen wird gefunden und "
                   "fortgeschrieben, z. B. --sidecar-name BILD.nef.xmp")
      ->check(CLI::IsMember({"BILD.xmp", "BILD.nef.xmp"}, CLI::ignore_case))
      ->type_name("BILD.xmp|BILD.nef.xmp");
}

TSidecarNaming NamingOf(const std::string& name) {
  // BILD.xmp has 8 characters and BILD.nef.xmp has 12, which holds for any mix of upper and lower
  // case that the check lets through. The empty text of an option not given falls on the side of
  // BILD.xmp.
  return name.size() > 8 ? TSidecarNaming::snAppendExtension : TSidecarNaming::snReplaceExtension;
}

// A progress bar is drawn only where a person watches the error output.
bool OnTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace

// Declares the commands and their options, parses once, runs the recovery and hands over to one
// Run function. CLI11 keeps references to the variables given to it, so these must stay in place
// until parse returns. For tag the field set is built in layers, where a later one replaces an
// earlier one: field set file, template or cleared form, then by-lines and texts, then lists, then
// --clear, and last the date.
int main(int argc, char** argv) {
  CLI::App app{
      "kelvane-cli: IPTC-Daten von JPEG-Dateien anzeigen und setzen, Rohdateien über ihre XMP-Dateien beschriften, "
      "XMP-Sidecar-Dateien erstellen",
      "kelvane-cli"};
  // This and the help flags below come before the first call of Command, because a subcommand
  // takes over the settings of its parent when it is created.
  UseGermanTexts(app);
  app.footer(kExamples);
  // Exactly one command: none or two are parse errors. That is why tag needs no test of its own at
  // the end of main; it is what remains.
  app.require_subcommand(1);
  app.set_help_flag("-h,--help", "Diese Hilfe anzeigen");
  app.set_help_all_flag("--help-all", "Hilfe zu allen Befehlen");

  TShowOptions show;
  CLI::App* showCmd =
      Command(app, "show",
              "Zeigt die IPTC-Datensätze jeder Datei: eine Zeile je Datensatz, \"Datensatz:Nummer Name: Text\", "
              "z. B. \"2:25 Keywords: Berg\" (Ordner: alle JPEG- und Rohdateien darin, rekursiv). Beispiel: "
              "kelvane-cli show bild.jpg");
  showCmd->add_flag("--json", show.Json,
                    "Ein JSON-Objekt je Datei, z. B. {\"file\": \"bild.jpg\", \"datasets\": "
                    "[{\"tag\": \"2:25\", \"text\": \"Berg\"}]}");
  AddJpegOnlyOption(showCmd, show.JpegOnly);
  showCmd
      ->add_option("DATEI_ODER_ORDNER", show.Files,
                   "JPEG-Dateien, Rohdateien oder Ordner, z. B. bild.jpg bild.nef bilder/")
      ->required()
      ->type_name("");

  TExifOptions exif;
  CLI::App* exifCmd = Command(app,
      "exif", "Zeigt die Exif-Tags jeder Datei: eine Zeile je Tag, \"Abschnitt Nummer Typ Anzahl Text\", "
              "z. B. \"main 271 2 6 Canon\". Beispiel: kelvane-cli exif bild.jpg");
  exifCmd->add_flag("--json", exif.Json,
                    "Ein JSON-Objekt je Datei, z. B. {\"file\": \"bild.jpg\", \"byteOrder\": \"II\", "
                    "\"sections\": {\"main\": [{\"id\": 271, \"type\": 2, \"count\": 6, \"text\": \"Canon\"}], ...}, "
                    "\"flags\": {}, \"properties\": {\"CameraMake\": \"Canon\", ...}}");
  exifCmd->add_option("DATEI", exif.Files, "JPEG-Dateien oder Rohdateien im TIFF-Format, z. B. bild.jpg bild.nef")
      ->required()
      ->type_name("");

  TXmpOptions xmp;
  CLI::App* xmpCmd = Command(app, 
      "xmp", "Gibt das XMP-Paket jeder Datei als UTF-8-Text aus; eine Datei ohne XMP gibt nichts aus. "
             "Beispiel: kelvane-cli xmp bild.jpg > bild.xmp");
  xmpCmd->add_option("DATEI", xmp.Files, "JPEG-Dateien, z. B. bild.jpg *.jpg")->required()->type_name("");

  TTagOptions tag;
  // The option texts are held apart from tag.Fields because a string cannot tell an option not
  // given from one given empty. After parsing, count() makes that distinction.
  std::vector<std::string> bylines, keywords, contacts;
  std::string copyright, city, country, state, sublocation, dateText, source, credit, headline, caption, templ;
  bool noDate = false, all = false, exifDate = false;
  std::string outputDir;
  CLI::App* tagCmd = Command(
      app, "tag",
      "Schreibt die angegebenen Felder in jede Datei (Ordner: alle JPEG- und Rohdateien darin, rekursiv): in die "
      "IPTC-IIM-Daten und im selben Durchgang in das XMP-Paket des Bildes (dc:creator, dc:description, "
      "photoshop:City, ...) und in seine Exif-Texte Artist, Copyright und ImageDescription, wo es sie hat; "
      "die IPTC-Prüfsumme sagt dann, dass IIM und XMP übereinstimmen. "
      "Eine Rohdatei (.cr2 .nef .arw .dng ...) bleibt, wie sie ist: die Felder gehen in ihre XMP-Datei "
      "(BILD.xmp, siehe --sidecar-name), deren übrige Inhalte (Entwicklungseinstellungen, Bewertung, ...) "
      "bleiben; fehlt sie, wird sie mit den Exif-Werten der Rohdatei angelegt. "
      "Ohne --all bleiben alle nicht genannten Datensätze, wie sie sind; ein leerer Text "
      "(z. B. --city \"\") entfernt das Feld. In jedem Text wird %Y zum Aufnahmejahr, %D zum "
      "Aufnahmedatum TT.MM.JJJJ, %F zum Dateinamen ohne Endung und %% zum Prozentzeichen. "
      "Beispiel: kelvane-cli tag --city Köln bilder/");
  // Each occurrence of a repeatable option takes exactly one value, so that
  // "--keyword Dom bild.jpg" does not take the file for a second keyword.
  const auto repeatable = [&](const char* name, std::vector<std::string>& values, const char* help) {
    // take_all keeps the values of all occurrences in the order given, where a single value would
    // otherwise be expected. The help may point into a temporary string, since add_option makes a
    // std::string of it. The option is returned so that callers can set another type name or
    // exclude it.
    return tagCmd->add_option(name, values, help)->allow_extra_args(false)->take_all()->type_name("TEXT");
  };
  repeatable("--byline", bylines,
             ("Autor NAME oder NAME=TITEL, mehrfach in dieser Reihenfolge; Name " + DatasetHelp(zelk::iptc2::Byline) +
              ", Titel " + DatasetHelp(zelk::iptc2::BylineTitle) + ", z. B. --byline \"Anna Berg=Fotografin\" --byline \"Ben Kurz\"").c_str())
      ->type_name("NAME[=TITEL]");
  tagCmd->add_option("--copyright", copyright,
                     "Copyright-Vermerk " + DatasetHelp(zelk::iptc2::CopyrightNotice) +
                         "; %Y wird zum Jahr des Exif-Aufnahmedatums jedes Bildes (ohne eines: das Jahr seines "
                         "Aufnahmedatums 2:55, sonst von --date, sonst das laufende), z. B. --copyright \"© %Y Studio Nord\"");
  tagCmd->add_option("--city", city, "Aufnahmeort " + DatasetHelp(zelk::iptc2::City) + ", z. B. --city Köln");
  tagCmd->add_option("--country", country, "Land " + DatasetHelp(zelk::iptc2::CountryName) + ", z. B. --country Deutschland");
  tagCmd->add_option("--state", state, "Provinz oder Bundesland " + DatasetHelp(zelk::iptc2::ProvinceOrState) + ", z. B. --state Bayern");
  tagCmd->add_option("--sublocation", sublocation, "Ortsteil " + DatasetHelp(zelk::iptc2::SubLocation) + ", z. B. --sublocation Altstadt");
  auto* dateOpt = tagCmd->add_option("--date", dateText, "Aufnahmedatum JJJJ-MM-TT ab 1900-01-01 (2:55), z. B. --date 2024-05-17")
                      ->type_name("JJJJ-MM-TT");
  auto* noDateOpt = tagCmd->add_flag("--no-date", noDate, "Aufnahmedatum entfernen");
  // An exclusion works in both directions, so it is stated once. --exif-date is not part of it:
  // together with --date, the given date serves the images that have no date of their own.
  dateOpt->excludes(noDateOpt);
  tagCmd->add_flag("--exif-date", exifDate,
                   "Aufnahmedatum (2:55) jedes Bildes aus seinem Exif-Aufnahmedatum; Bilder ohne eines behalten "
                   "ihr Aufnahmedatum, Bilder ohne beides erhalten --date, z. B. --exif-date --date 2024-05-17");
  tagCmd->add_option("--source", source, "Verbreiter des Bildes " + DatasetHelp(zelk::iptc2::Source) + ", z. B. --source \"Agentur Nord\"");
  tagCmd->add_option("--credit", credit, "Vermerk bei Publikation " + DatasetHelp(zelk::iptc2::Credit) + ", z. B. --credit \"Foto: Anna Berg\"");
  repeatable("--keyword", keywords,
             ("Schlagwort, mehrfach in dieser Reihenfolge " + DatasetHelp(zelk::iptc2::Keywords) +
              ", z. B. --keyword Dom --keyword Rhein").c_str());
  repeatable("--contact", contacts, ("Kontakt, mehrfach " + DatasetHelp(zelk::iptc2::Contact) + ", z. B. --contact \"Redaktion Nord\"").c_str());
  tagCmd->add_option("--headline", headline, "Titel " + DatasetHelp(zelk::iptc2::Headline) + ", z. B. --headline \"Hafen im Nebel\"");
  tagCmd->add_option("--caption", caption,
                     "Beschreibung " + DatasetHelp(zelk::iptc2::CaptionOrAbstract) +
                         ", Zeilenumbrüche bleiben, z. B. --caption \"Nebel über dem Hafen\"");
  // The further IPTC Core fields: IIM datasets with their XMP properties,
  // and the creator's contact details and usage terms in XMP alone.
  struct TMoreText {
    const char* Option;
    // A pointer to a member, so that the table can name a field without having a set; after
    // parsing it is applied to tag.Fields.
    std::optional<std::string> TFieldSet::*Member;
    std::string Help;
  };
  const std::string xmpOnly = " (nur XMP, wo das Bild XMP erhält)";
  // Each row ties an option to the field it fills. One loop declares the options from the table,
  // and a second one after parsing checks and copies their values, so a further field of this kind
  // needs a row here and an entry in ForEachTextField.
  const TMoreText moreTexts[] = {
      {"--object-name", &TFieldSet::ObjectName,
       "Objektname " + DatasetHelp(zelk::iptc2::ObjectName) + ", XMP dc:title, z. B. --object-name \"Hafen-0517\""},
      {"--instructions", &TFieldSet::Instructions,
       "Anweisungen " + DatasetHelp(zelk::iptc2::SpecialInstructions) + ", z. B. --instructions \"Sperrfrist 18 Uhr\""},
      {"--job-id", &TFieldSet::JobId,
       "Auftragsnummer " + DatasetHelp(zelk::iptc2::OriginalTransmissionRef) + ", z. B. --job-id A-2024-117"},
      {"--country-code", &TFieldSet::CountryCode,
       "Ländercode ISO 3166 " + DatasetHelp(zelk::iptc2::CountryCode) + ", z. B. --country-code DEU"},
      {"--caption-writer", &TFieldSet::CaptionWriter,
       "Verfasser der Beschreibung " + DatasetHelp(zelk::iptc2::WriterOrEditor) + ", z. B. --caption-writer \"abg\""},
      {"--creator-email", &TFieldSet::CreatorEmail, "E-Mail des Urhebers" + xmpOnly + ", z. B. --creator-email anna@example.org"},
      {"--creator-phone", &TFieldSet::CreatorPhone, "Telefon des Urhebers" + xmpOnly + ", z. B. --creator-phone \"+49 221 123\""},
      {"--creator-url", &TFieldSet::CreatorUrl, "Website des Urhebers" + xmpOnly + ", z. B. --creator-url https://example.org"},
      {"--creator-address", &TFieldSet::CreatorAddress, "Adresse des Urhebers" + xmpOnly + ", z. B. --creator-address \"Domplatz 1\""},
      {"--creator-city", &TFieldSet::CreatorCity, "Ort des Urhebers" + xmpOnly + ", z. B. --creator-city Köln"},
      {"--creator-postal-code", &TFieldSet::CreatorPostalCode, "Postleitzahl des Urhebers" + xmpOnly + ", z. B. --creator-postal-code 50667"},
      {"--creator-country", &TFieldSet::CreatorCountry, "Land des Urhebers" + xmpOnly + ", z. B. --creator-country Deutschland"},
      {"--usage-terms", &TFieldSet::UsageTerms, "Nutzungsbedingungen" + xmpOnly + ", z. B. --usage-terms \"Nur redaktionell\""},
  };
  // Sized once and not grown afterwards: add_option refers to the elements, and a reallocation
  // would leave those references dangling. Element i belongs to row i of moreTexts.
  std::vector<std::string> moreValues(std::size(moreTexts));
  for (std::size_t i = 0; i < std::size(moreTexts); ++i)
    tagCmd->add_option(moreTexts[i].Option, moreValues[i], moreTexts[i].Help);
  // Kept out of the table because its text has to pass a check of its form before it is taken
  // over.
  std::string timeText;
  tagCmd->add_option("--time", timeText,
                     "Aufnahmezeit HH:MM:SS, wahlweise mit Abstand zu UTC +HH:MM (2:60, mit dem Aufnahmedatum in "
                     "photoshop:DateCreated; ohne Abstand +00:00), z. B. --time 14:30:00")
      ->type_name("HH:MM:SS");
  std::vector<std::string> addKeywords, addContacts, clears;
  auto* addKeywordOpt = repeatable("--add-keyword", addKeywords,
                                   "Schlagwort ergänzen: jedes Bild behält seine Schlagwörter und erhält die "
                                   "angegebenen, die es noch nicht hat, am Ende, z. B. --add-keyword Hafen");
  auto* addContactOpt = repeatable("--add-contact", addContacts,
                                   "Kontakt ergänzen wie --add-keyword, z. B. --add-contact \"Redaktion Süd\"");
  repeatable("--clear", clears,
             "Dieses Feld in jedem Bild entfernen, mehrfach; Namen wie die Optionen ohne --, z. B. --clear "
             "instructions --clear keyword")
      ->type_name("FELD");
  std::string fieldsFile;
  // The file check runs while parsing, so a path that does not exist is a usage error. A file that
  // exists but cannot be loaded is found later and ends with kExitFailed.
  auto* fieldsOpt = tagCmd
                        ->add_option("--fields", fieldsFile,
                                     "Einen gespeicherten Feldsatz (XMP-Datei, auch aus Bridge oder Photo Mechanic) "
                                     "anwenden: seine angehakten Felder; einzeln angegebene Optionen gehen vor, "
                                     "z. B. --fields agentur.xmp --city Bonn")
                        ->check(ExistingFileCheck())
                        ->type_name("DATEI.xmp");
  // A template and a field set file would each fill the whole set, so they exclude each other. As
  // with --fields, a missing file is caught while parsing and an unreadable one later.
  tagCmd
      ->add_option("--template", templ,
                   "Felder zuerst aus einem getaggten Bild übernehmen (wie \"als Vorlage verwenden\"); "
                   "ohne --all nur die Felder, die es enthält. Einzeln angegebene Optionen ersetzen "
                   "seine Werte, z. B. --template vorlage.jpg --headline \"Neuer Titel\"")
      ->check(ExistingFileCheck())
      ->type_name("BILD")
      ->excludes(fieldsOpt);
  // Replacing a list and adding to it contradict each other. The other option is looked up by its
  // name, so it must have been declared by now.
  addKeywordOpt->excludes("--keyword");
  addContactOpt->excludes("--contact");
  tagCmd->add_flag("--all", all,
                   "Den ganzen Feldsatz anwenden wie das Fenster beim Start: nicht angegebene Felder werden geleert "
                   "(die des Reiters \"Weitere\" wie --object-name nur mit Wert), ohne --date wird das "
                   "Aufnahmedatum entfernt, z. B. --all --template vorlage.jpg");
  auto* outOpt = tagCmd
                     ->add_option("--output-dir", outputDir,
                                  "Kopien in diesem (vorhandenen) Ordner erzeugen statt die Originale zu ändern; "
                                  "vorhandene Dateien dort werden übersprungen, z. B. --output-dir /srv/ausgabe")
                     ->check(ExistingFolderCheck())
                     ->type_name("ORDNER");
  // needs() makes --overwrite without --output-dir a usage error.
  tagCmd->add_flag("--overwrite", tag.Overwrite, "Vorhandene Dateien im Ausgabeordner überschreiben")->needs(outOpt);
  AddJobsOption(tagCmd, tag.Workers);
  auto* dryRunOpt = tagCmd->add_flag("--dry-run", tag.DryRun,
                                     "Nichts schreiben, nur zeigen, was der Lauf ändern würde: je Datei und Feld "
                                     "alter und neuer Wert, z. B. --dry-run --city Köln bilder/");
  // Refused without --dry-run, as the preview is the only part of RunTag that looks at this flag.
  tagCmd->add_flag("--json", tag.Json, "Mit --dry-run: ein JSON-Objekt je Datei, z. B. --dry-run --json bilder/")
      ->needs(dryRunOpt);
  // Two flags for three states; the exclusion below rules out the fourth combination, and after
  // parsing they become one TXmpWriting value.
  bool noXmp = false, xmpCreate = false;
  auto* noXmpOpt = tagCmd->add_flag("--no-xmp", noXmp,
                                    "Nur IPTC-IIM schreiben: XMP-Paket, Exif (Artist, Copyright, ImageDescription) und "
                                    "IPTC-Prüfsumme bleiben, wie sie sind, z. B. --no-xmp --city Köln bilder/");
  tagCmd->add_flag("--xmp-create", xmpCreate,
                   "Auch Bildern ohne XMP-Paket eines mit den Feldern geben (wie die Einstellung \"XMP-Daten immer "
                   "schreiben\"), z. B. --xmp-create --city Köln bilder/")
      ->excludes(noXmpOpt);
  AddJpegOnlyOption(tagCmd, tag.JpegOnly);
  std::string tagSidecarName;
  AddSidecarNameOption(tagCmd, tagSidecarName);
  bool noJournal = false;
  tagCmd->add_flag("--no-journal", noJournal,
                   "Kein Journal anlegen; der Lauf kann dann nicht mit \"undo\" zurückgenommen werden, "
                   "z. B. --no-journal bilder/");
  tagCmd->add_flag("--whole-files", tag.WholeFiles,
                   "Jede Datei ganz neu schreiben, auch wo die neuen Metadaten in den Platz der alten passen und nur "
                   "der Dateikopf geändert würde, z. B. --whole-files bilder/");

  TUndoOptions undo;
  CLI::App* undoCmd = Command(app, "undo",
                              "Macht einen Lauf von tag rückgängig: jede Datei, die seitdem niemand geändert hat, "
                              "wird wieder Byte für Byte, was sie vorher war; Kopien werden entfernt. Die letzten "
                              "10 Läufe werden aufbewahrt. Beispiel: kelvane-cli undo");
  undoCmd->add_flag("--list", undo.List, "Die aufbewahrten Läufe zeigen, der neueste zuerst, z. B. undo --list");
  undoCmd->add_option("--run", undo.Run, "Diesen Lauf statt des neuesten rückgängig machen, z. B. undo --run 12")
      ->check(RangeCheck(1, 999999))
      ->type_name("N");

  // Has no options to fill, so the pointer alone tells main after parsing that the command was
  // called.
  CLI::App* recoverCmd = Command(app, "recover",
                                 "Stellt den alten Dateikopf jeder Datei wieder her, deren Änderung am Ort ein Lauf "
                                 "begonnen und nicht beendet hat (Stromausfall, abgebrochenes Programm). Jeder Befehl "
                                 "tut das zuerst von selbst. Beispiel: kelvane-cli recover");

  TSidecarOptions sidecar;
  std::string sidecarDir;
  CLI::App* sidecarCmd =
      Command(app, "sidecar",
              "Erstellt zu jeder Datei eine XMP-Sidecar-Datei (Name des Bildes mit der Endung "
              ".xmp, UTF-8): das XMP-Paket des Bildes mit seinen Exif-Werten, neben dem Bild "
              "oder im Ausgabeordner; in eine vorhandene XMP-Datei werden seine Werte eingefügt, ihre übrigen "
              "Inhalte (etwa die Entwicklungseinstellungen einer Rohdatei) bleiben; das Bild bleibt, "
              "wie es ist (Ordner: alle JPEG- und Rohdateien darin, rekursiv). Beispiel: kelvane-cli sidecar bilder/");
  auto* sidecarOutOpt = sidecarCmd
                            ->add_option("--output-dir", sidecarDir,
                                         "Die XMP-Dateien in diesem (vorhandenen) Ordner erstellen statt neben den "
                                         "Bildern, z. B. --output-dir /srv/xmp")
                            ->check(ExistingFolderCheck())
                            ->type_name("ORDNER");
  AddJobsOption(sidecarCmd, sidecar.Workers);
  AddJpegOnlyOption(sidecarCmd, sidecar.JpegOnly);
  std::string sidecarName;
  AddSidecarNameOption(sidecarCmd, sidecarName);
  AddInputsOption(sidecarCmd, sidecar.Inputs);
  AddInputsOption(tagCmd, tag.Inputs);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Requests for help arrive as exceptions too. exit() prints their text and returns 0, which
    // becomes kExitOk; the various error codes of CLI11 are folded into kExitUsage.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  // What a killed run left half done is put back before anything else
  // reads or writes the files.
  if (*recoverCmd) return RunRecover(KelvaneDataDir(), true, stdout, stderr);
  // The result is dropped: a run that could not be put back is reported on stderr but does not
  // keep the requested command from running.
  RunRecover(KelvaneDataDir(), false, stdout, stderr);

  if (*showCmd) return RunShow(show, stdout, stderr);
  if (*undoCmd) {
    undo.DataFolder = KelvaneDataDir();
    return RunUndo(undo, stdout, stderr);
  }
  if (*exifCmd) return RunExif(exif, stdout, stderr);
  if (*xmpCmd) return RunXmp(xmp, stdout, stderr);
  if (*sidecarCmd) {
    // Assigned just when the option was given, so that otherwise the struct keeps its initial
    // value.
    if (*sidecarOutOpt) sidecar.OutputDir = sidecarDir;
    sidecar.Naming = NamingOf(sidecarName);
    sidecar.Progress = OnTerminal();
    return RunSidecar(sidecar, stdout, stderr);
  }

  // From here the values are checked that the parser could not judge. A refused value is thrown as
  // a ValidationError and ends like a parse error. RunTag is called after this block, so tag has
  // not written to an image when that happens.
  try {
    TFieldSet& f = tag.Fields;
    if (*fieldsOpt) {
      try {
        f = LoadFieldSetFile(fieldsFile).AppliedFields();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Der Feldsatz konnte nicht gelesen werden: %s\n", e.what());
        return kExitFailed;
      }
      // --all: every field of the window's form as it starts, ticked.
      if (all) {
        // The applied fields of a cleared set show which ones the form covers at its start. The
        // loop ticks these in the loaded set; other fields stay as the file had them.
        const TFieldSet whole = TFieldSet::Cleared();
        for (const TFieldKey& key : FieldKeys())
          if (FieldApplied(whole, key.Key)) SetFieldApplied(f, key.Key, true);
      }
    } else if (!templ.empty()) {
      try {
        // As the window's template command reads it: what MWG readers show.
        f = ReadPictureFields(templ);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Die Vorlage konnte nicht gelesen werden: %s: %s\n", e.what(), templ.c_str());
        return kExitFailed;
      }
      if (!all) {
        KeepHeldFields(f);
      } else {
        // The whole form as the window applies it at start: the further
        // fields only where the template holds them.
        TFieldSet further = f;
        // Done on a copy, because KeepHeldFields drops empty fields and f has to keep them: with
        // --all an empty field of the template clears that field in the images.
        KeepHeldFields(further);
        const TFieldSet whole = TFieldSet::Cleared();
        // A field is unticked when both are true: the start form does not cover it and the
        // template has no value for it. With a template that holds neither caption nor object
        // name, the caption stays ticked and is cleared in the images, while the object name is
        // unticked and the images keep theirs.
        for (const TFieldKey& key : FieldKeys())
          if (!FieldApplied(whole, key.Key) && !FieldApplied(further, key.Key)) SetFieldApplied(f, key.Key, false);
      }
    } else if (all) {
      // Starts with the form's fields set to empty; the options below then fill in what was given.
      f = TFieldSet::Cleared();
    }
    if (tagCmd->count("--byline")) {
      // Starts an empty list, so that by-lines from a template or field set are replaced as a
      // whole and not added to.
      f.Bylines.emplace();
      for (const auto& line : bylines) {
        const auto eq = line.find('=');
        // Split at the first equals sign: "Anna Berg=Fotografin" gives a name and a title, and a
        // second sign would stay in the title. Without a sign eq is npos, for which substr returns
        // the whole line, and the title is empty.
        f.Bylines->emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
      }
    }
    const auto text = [&](const char* name, const std::string& value, std::optional<std::string>& field) {
      // Decided by count() and not by the value: --city "" stores an empty text, which removes the
      // field, while an option not given leaves what the template or field set brought.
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
    // Checked without asking whether they were given, since the empty text of an unused option is
    // valid UTF-8. The names repeat those of the calls above, so an option added there belongs
    // here as well.
    for (const auto& [option, value] : std::initializer_list<std::pair<const char*, const std::string*>>{
             {"--copyright", &copyright}, {"--city", &city}, {"--country", &country}, {"--state", &state},
             {"--sublocation", &sublocation}, {"--source", &source}, {"--credit", &credit}, {"--headline", &headline},
             {"--caption", &caption}})
      RequireUtf8(option, *value);
    for (const auto& [option, values] : std::initializer_list<std::pair<const char*, const std::vector<std::string>*>>{
             {"--byline", &bylines}, {"--keyword", &keywords}, {"--contact", &contacts}})
      for (const std::string& value : *values) RequireUtf8(option, value);
    for (std::size_t i = 0; i < std::size(moreTexts); ++i) {
      // Without this skip each unused option would store an empty text and so remove its field
      // from the images, along with any value from a template.
      if (!tagCmd->count(moreTexts[i].Option)) continue;
      RequireUtf8(moreTexts[i].Option, moreValues[i]);
      f.*moreTexts[i].Member = moreValues[i];
    }
    if (tagCmd->count("--time")) {
      // An empty time is exempt from the check and is stored, so that it removes the field like
      // any other empty text.
      if (!timeText.empty() && !IsTimeText(timeText))
        throw CLI::ValidationError("--time", "keine gültige Uhrzeit (HH:MM:SS oder HH:MM:SS+HH:MM): " + timeText);
      f.TimeCreated = timeText;
    }
    for (const std::string& value : addKeywords) RequireUtf8("--add-keyword", value);
    for (const std::string& value : addContacts) RequireUtf8("--add-contact", value);
    // Placed after the texts of all sources are in, so values from a template or field set are
    // trimmed like those of the options.
    TrimTexts(f);
    // Replaces the list of a template or field set. The flag is reset as well, as a loaded set may
    // have come with adding switched on.
    if (tagCmd->count("--keyword")) {
      f.Keywords = keywords;
      f.AddKeywords = false;
    }
    if (tagCmd->count("--contact")) {
      f.Contacts = contacts;
      f.AddContacts = false;
    }
    // With the flag on, Keywords holds the words to add to each image and no longer a full list,
    // so those of a template or field set are dropped. This block and the one for --keyword cannot
    // both run, as the options exclude each other.
    if (*addKeywordOpt) {
      f.Keywords = addKeywords;
      f.AddKeywords = true;
    }
    if (*addContactOpt) {
      f.Contacts = addContacts;
      f.AddContacts = true;
    }
    // Follows the text and list options, so a clear wins over a value given in the same call:
    // --city Köln --clear city removes the city. Unknown names are noticed here and not by the
    // parser, and one of them refuses the whole call.
    for (const std::string& name : clears) {
      const TFieldKey* key = FindFieldKey(name);
      if (!key) throw CLI::ValidationError("--clear", "kein Feld dieses Namens: " + name);
      ClearField(f, key->Key);
      // An emptied list with the flag still on would ask to add nothing, and the images would keep
      // their keywords.
      if (std::string_view(key->Key) == "Keywords") f.AddKeywords = false;
      if (std::string_view(key->Key) == "Contacts") f.AddContacts = false;
    }
    // Comes after the clears, so a date given by option wins over a cleared one. Together with
    // --date the flag of the next line cannot be set.
    if (*dateOpt) f.DateCreated = ParseDate(dateText);
    // Stores the value for "no date" instead of resetting the field: unset would leave the images'
    // dates alone, while 0 removes them, also in place of a template's date.
    if (noDate) f.DateCreated = 0;
    // Switches on the lookup for each image and leaves DateCreated as it is, for the images where
    // the lookup finds nothing.
    if (exifDate) f.DateFromExif = true;
    // With neither flag, only images that already have an XMP packet get the fields there.
    f.Xmp = noXmp ? TXmpWriting::xwNone : xmpCreate ? TXmpWriting::xwAlways : TXmpWriting::xwExisting;
    if (*outOpt) tag.OutputDir = outputDir;
    tag.Naming = NamingOf(tagSidecarName);
    tag.Progress = OnTerminal();
    // An empty folder is how RunTag learns that it should keep no journal.
    if (!noJournal) tag.DataFolder = KelvaneDataDir();
  } catch (const CLI::ValidationError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  // A warning and nothing more: the values are neither shortened nor refused here, and the run
  // goes on with them as they are.
  for (const TOverlongField& field : OverlongFields(tag.Fields))
    std::fprintf(stderr, "Warnung: %s. Programme, die sich an die Grenzen von IPTC halten, kürzen den Wert.\n",
                 field.Text().c_str());
  return RunTag(tag, stdout, stderr);
}
