// Wall time of what the tagging command does per image: load the IPTC data,
// set the whole field set, save the file in place (safe rewrite with fsync).
//
//   iptc_rewrite_timing FILE [RUNS]
//
// Each run writes a different caption, so that every save really replaces
// the file; a second series saves unchanged values (nothing is written).
// Prints the median, minimum and maximum per image in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exif/base/DateTime.h"
#include "exif/base/StringList.h"
#include "exif/iptc/IPTC.h"

using namespace zelk;

namespace {

void SetFieldSet(TIPTCData& data, int run) {
  TStringList bylines;
  bylines.Add("Anna Berg=Fotografin");
  bylines.Add("Ben Kurz=Redakteur");
  data.SetBylineValues(bylines);
  data.SetCopyrightNotice("(c) 2024 Agentur Nord");
  data.SetCity("Hamburg");
  data.SetCountryName("Deutschland");
  data.SetProvinceOrState("Hamburg");
  data.SetSubLocation("Speicherstadt");
  data.SetDateCreated(EncodeDate(2024, 5, 17));
  data.SetSource("Agentur Nord");
  data.SetCredit("Foto: Anna Berg");
  data.SetKeywords(std::vector<std::string>{"Hafen", "Nebel", "Morgen"});
  data.SetContacts(std::vector<std::string>{"Redaktion Nord", "+49 40 1234"});
  data.SetHeadline("Hafen im Nebel");
  data.SetCaptionOrAbstract("Nebel ueber dem Hafen\nLauf " + std::to_string(run));
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s median %7.2f ms  min %7.2f ms  max %7.2f ms  (%zu runs)\n", what, ms[ms.size() / 2], ms.front(),
              ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  using Clock = std::chrono::steady_clock;
  std::vector<double> changed, unchanged;
  TIPTCData data;
  for (int i = 0; i < 2 * runs; ++i) {
    const bool change = i < runs;
    const auto start = Clock::now();
    data.LoadFromJPEG(file);
    SetFieldSet(data, change ? i : runs - 1);
    data.SaveToJPEG(file);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    (change ? changed : unchanged).push_back(ms);
  }
  Report("load + set + save (changed)", changed);
  Report("load + set + save (same)", unchanged);
  return 0;
}
