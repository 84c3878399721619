/*
 * Exercises reading IPTC datasets from a byte stream, keeping them in sections for records 1 to 9,
 * converting their values and writing them back. Raw input is assembled as byte vectors, wrapped
 * in a stream by View and loaded into a TIPTCData; Describe then renders the content as text, so
 * that one string comparison checks record, dataset number, order and value together. Section
 * tests start from Fill instead, which appends without sorting, so a test can choose an order that
 * loading or Add would have to cope with. Saved closes the circle by giving the written bytes back
 * for comparison or reloading. Each test builds its own objects, so the tests can run in any
 * order.
 */
#include "exif/iptc/IPTC.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "exif/base/StreamHelper.h"

using namespace zelk;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left operand is taken by value and extended, so a chain such as Dataset(...) + Bytes{0x00} +
// Dataset(...) builds one sequence and leaves the named vectors in it unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Hands over a pointer and a size, so the callers keep the bytes in a named variable that lives as
// long as the stream is read. A temporary vector passed here would be gone after the statement.
TUserMemoryStream View(const Bytes& bytes) {
  return TUserMemoryStream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

Bytes Written(const TMemoryStream& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.Memory());
  return Bytes(p, p + s.Bytes().size());
}

Bytes Saved(const TIPTCData& data) {
  TMemoryStream out;
  data.SaveToStream(out);
  return Written(out);
}

// Gives the stored bytes without the number conversion of GetAsString, so tests can compare binary
// values and padding zeros exactly.
Bytes ValueOf(const TIPTCTag& tag) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(tag.Data().data());
  return Bytes(p, p + tag.Data().size());
}

// "record:dataset=value" per dataset, records in ascending order; bytes outside
// printable ASCII as \xNN.
std::string Describe(const TIPTCSection& section) {
  std::string out;
  for (const TIPTCTag& tag : section.Tags()) {
    if (!out.empty()) out += ' ';
    out += Format("%d:%d=", section.RecordNum(), tag.ID());
    for (const char c : tag.GetRawString()) {
      // A byte of 0x80 or more is negative where char is signed, fails the first comparison and so
      // reaches the escape branch. The cast to unsigned char keeps it two digits wide: 0xC3 gives
      // \xC3, where a sign-extended value would print as \xFFFFFFC3. "Köln" thus appears as
      // K\xC3\xB6ln.
      out += c >= 0x20 && c < 0x7F ? std::string(1, c) : Format("\\x%02X", static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string Describe(const TIPTCData& data) {
  std::string out;
  for (int r = 1; r <= 9; ++r) {
    const std::string part = Describe(data.Sections(r));
    // Empty records add nothing, not even a separator, so data without any dataset gives "" and
    // the expected strings need no placeholders.
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// Fills one section from "id=value" items in list order.
void Fill(TIPTCSection& section, std::initializer_list<std::pair<int, const char*>> items) {
  // Append keeps the list order even if it is not ascending, and SetRawString stores the text
  // without converting it to a number. The values are C strings, so a value with a zero byte has
  // to be set another way.
  for (const auto& [id, value] : items) section.Append(static_cast<TIPTCTagID>(id)).SetRawString(value);
}

TStringList Lines(std::initializer_list<const char*> lines) {
  TStringList list;
  for (const char* line : lines) list.Add(line);
  return list;
}

// 1C, record, dataset, 16-bit length, value.
Bytes Dataset(std::uint8_t record, std::uint8_t id, const std::string& value) {
  const auto n = value.size();
  // The length goes in high byte first: 5 becomes 00 05. Values must stay at 32767 bytes or less,
  // since a set top bit marks an extended size and the header built here has no room for one.
  return Bytes{0x1C, record, id, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)} + Text(value);
}

}  // namespace

// ------------------------------------------------------------------ reading

TEST(IPTCRead, DatasetSequences) {
  // The extended cases all carry the value "abc" and differ in how they announce the size. FF FC,
  // FF FE and FF FF are -4, -2 and -1 as signed 16-bit numbers, and that many size bytes follow
  // the header; 80 04, 80 02 and 80 01 state the same counts directly.
  struct Case {
    const char* what;
    Bytes input;
    const char* datasets;
    // Where the stream must stand after loading. For FF FC that is 5 header bytes + 4 size bytes +
    // 3 value bytes = 12. With a stray zero it is 6 + 1 + 9 = 16, so skipped bytes count as
    // consumed, whereas trailing zeros do not: there it stays at 7.
    std::int64_t endPosition;
  } cases[] = {
      {"plain length", {0x1C, 0x02, 0x19, 0x00, 0x05, 'R', 'h', 'e', 'i', 'n'}, "2:25=Rhein", 10},
      {"extended, 4 size bytes",
       {0x1C, 0x02, 0x78, 0xFF, 0xFC, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'}, "2:120=abc", 12},
      {"extended, 2 size bytes", {0x1C, 0x02, 0x78, 0xFF, 0xFE, 0x00, 0x03, 'a', 'b', 'c'}, "2:120=abc", 10},
      {"extended, 1 size byte", {0x1C, 0x02, 0x78, 0xFF, 0xFF, 0x03, 'a', 'b', 'c'}, "2:120=abc", 9},
      // The IIM form of the extended size: 80 and the count of size octets.
      {"IIM extended, 4 size octets",
       {0x1C, 0x02, 0x78, 0x80, 0x04, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'}, "2:120=abc", 12},
      {"IIM extended, 2 size octets", {0x1C, 0x02, 0x78, 0x80, 0x02, 0x00, 0x03, 'a', 'b', 'c'}, "2:120=abc", 10},
      {"IIM extended, 1 size octet", {0x1C, 0x02, 0x78, 0x80, 0x01, 0x03, 'a', 'b', 'c'}, "2:120=abc", 9},
      // The trailing zeros stop the reading; the stream is left on the first.
      {"trailing zeros", {0x1C, 0x02, 0x19, 0x00, 0x02, 'a', 'b', 0x00, 0x00, 0x00}, "2:25=ab", 7},
      // Stray bytes between datasets (old writers leave a zero or two) are
      // skipped up to the next 1C that starts a whole dataset: one with
      // record 10, or a length beyond the data, starts none.
      {"a stray zero", Dataset(2, 25, "a") + Bytes{0x00} + Dataset(2, 120, "Witz"), "2:25=a 2:120=Witz", 16},
      {"stray bytes and a false start",
       Dataset(2, 25, "a") + Bytes{0xFF, 0x1C, 0x0A, 0x05, 0x00, 0x00, 0x1C, 0x02, 0x05, 0x00, 0x40} +
           Dataset(2, 5, "B"),
       "2:25=a 2:5=B", 23},
      {"four bytes only", {0x1C, 0x02, 0x19, 0x00}, "", 0},
      {"exactly five bytes", {0x1C, 0x02, 0x19, 0x00, 0x00}, "2:25=", 5},
      {"empty", {}, "", 0},
      {"records sorted into their sections",
       Dataset(9, 1, "B") + Dataset(1, 90, "A") + Dataset(2, 5, "C") + Dataset(9, 0, "D"), "1:90=A 2:5=C 9:1=B 9:0=D",
       24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIPTCData data;
    auto stream = View(c.input);
    data.LoadFromStream(stream);
    EXPECT_EQ(Describe(data), c.datasets);
    // The position matters as much as the content: four bytes are too few for a header, and the
    // stream must then still be at 0.
    EXPECT_EQ(stream.GetPosition(), c.endPosition);
  }
}

TEST(IPTCRead, MalformedDataRaisesAndKeepsWhatWasRead) {
  const Bytes good = Dataset(2, 25, "a");
  struct Case {
    const char* what;
    Bytes input;
    bool readError;  // EReadError, else EInvalidIPTCData
    // For a bad length field the number is its magnitude as a signed 16-bit value: 80 05 is -32763
    // and FF FD is -3. A size of 2^31 reports 4, from FF FC = -4, because the size itself does not
    // fit; 2^31 - 1 fits and is reported as it is.
    const char* message;
  } cases[] = {
      // 80 05 is neither an IIM octet count (1, 2, 4) nor -1, -2, -4.
      {"top-bit length 80 05", {0x1C, 0x02, 0x78, 0x80, 0x05, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'}, false,
       "Invalid IPTC tag size field (32763)"},
      {"length -3", {0x1C, 0x02, 0x78, 0xFF, 0xFD, 0, 0, 0}, false, "Invalid IPTC tag size field (3)"},
      {"length -32768", {0x1C, 0x02, 0x78, 0x80, 0x00, 0, 0}, false, "Invalid IPTC tag size field (32768)"},
      {"record 10", {0x1C, 0x0A, 0x05, 0x00, 0x00}, false, "Invalid IPTC record number (10)"},
      {"record 0", {0x1C, 0x00, 0x05, 0x00, 0x00}, false, "Invalid IPTC record number (0)"},
      // 2^31 does not fit the signed 32-bit data size.
      {"size 2^31", {0x1C, 0x02, 0x78, 0xFF, 0xFC, 0x80, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, false,
       "Invalid IPTC tag size field (4)"},
      // 2^31 - 1 declared in a 12-byte stream: far more missing than any
      // segment could have carried; refused without allocating 2 GB.
      {"size 2^31-1, 3 bytes there", {0x1C, 0x02, 0x78, 0xFF, 0xFC, 0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}, false,
       "Invalid IPTC tag size field (2147483647)"},
      {"header cut in the 4 size bytes", {0x1C, 0x02, 0x78, 0xFF, 0xFC, 0x00, 0x00}, true, "Stream-Lesefehler"},
      {"header cut before the 1 size byte", {0x1C, 0x02, 0x78, 0xFF, 0xFF}, true, "Stream-Lesefehler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each malformed input is tried alone and behind a whole dataset. The error must be the same
    // both times, which shows that a faulty dataset beginning with 1C is reported by its own error
    // and not as unreadable stray bytes.
    for (const bool afterGood : {false, true}) {
      const Bytes input = afterGood ? good + c.input : c.input;
      TIPTCData data;
      auto stream = View(input);
      // Stays in place if the load succeeds, so a missing exception shows up as a message
      // mismatch.
      std::string message = "(no exception)";
      bool readError = false;
      try {
        data.LoadFromStream(stream);
      } catch (const EInvalidIPTCData& e) {
        message = e.what();
      } catch (const EReadError& e) {
        message = e.what();
        readError = true;
      }
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(readError, c.readError);
      // The dataset before the faulty one stays, and the faulty one leaves no partly filled entry
      // behind.
      EXPECT_EQ(Describe(data), afterGood ? "2:25=a" : "");
    }
  }
}

// Bytes that are no dataset, with none after them, are not dropped quietly
// (a rewrite would lose whatever they hold): the reading fails with their
// offset, and the datasets before them stay.
TEST(IPTCRead, StrayBytesWithNoDatasetAfterThemFail) {
  // In these inputs the byte at the reported offset is not 1C, and no whole dataset follows it.
  // The last case holds a header with a length of 9 but a single value byte: at the start of the
  // data such a dataset would be padded with zeros, but after a stray byte it does not count as a
  // place to resume.
  struct Case {
    const char* what;
    Bytes input;
    // Counted from the start of the data to the first stray byte. Dataset(2, 25, "a") takes 5
    // header bytes and 1 value byte, hence 6.
    std::int64_t offset;
  } cases[] = {
      {"a byte, then four", Dataset(2, 25, "a") + Bytes{0xFF, 0x1C, 0x02, 0x19, 0x00}, 6},
      {"text", Dataset(2, 25, "a") + Text("Unterschrift"), 6},
      {"a dataset whose length reaches beyond the data", Dataset(2, 25, "a") + Bytes{0x00, 0x1C, 0x02, 0x78, 0x00, 0x09, 'x'}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIPTCData data;
    auto stream = View(c.input);
    try {
      data.LoadFromStream(stream);
      // ADD_FAILURE does not leave the test, so the content is still checked below and the
      // remaining cases still run.
      ADD_FAILURE() << "read without complaint";
    } catch (const EUnreadableIPTCData& e) {
      EXPECT_EQ(e.Offset(), c.offset);
      EXPECT_EQ(std::string(e.what()), "IPTC data not readable from byte " + std::to_string(c.offset));
    }
    EXPECT_EQ(Describe(data), "2:25=a");
  }
}

TEST(IPTCRead, DataCutShortKeepsItsSizeWithZeros) {
  TIPTCData data;
  const Bytes cut{0x1C, 0x02, 0x19, 0x00, 0x05, 'R', 'h'};
  auto stream = View(cut);
  data.LoadFromStream(stream);
  ASSERT_EQ(data.Sections(2).Count(), 1);
  EXPECT_EQ(ValueOf(data.Sections(2).Items(0)), (Bytes{'R', 'h', 0, 0, 0}));
  // The declared length of 5 is kept and the three missing bytes are written as zeros, so saving
  // yields the cut input followed by 00 00 00.
  EXPECT_EQ(Saved(data), cut + Bytes({0, 0, 0}));

  // Up to TIPTCTag::kMaxMissingBytes may be missing; one more is refused.
  const auto extended = [](std::uint32_t size) {
    // Header with FF FC, the size in four bytes with the high byte first, and always just two
    // value bytes, so size - 2 bytes are missing.
    return Bytes{0x1C, 0x02, 0x78, 0xFF, 0xFC, static_cast<std::uint8_t>(size >> 24),
                 static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                 static_cast<std::uint8_t>(size), 'a', 'b'};
  };
  // The two bytes 'a' and 'b' are present, so a declared size of kMaxMissingBytes + 2 leaves
  // exactly kMaxMissingBytes missing.
  const auto limit = static_cast<std::uint32_t>(TIPTCTag::kMaxMissingBytes) + 2;
  const Bytes atLimit = extended(limit);
  auto s1 = View(atLimit);
  data.LoadFromStream(s1);
  ASSERT_EQ(data.Sections(2).Count(), 1);
  EXPECT_EQ(data.Sections(2).Items(0).DataSize(), static_cast<std::int32_t>(limit));
  EXPECT_EQ(data.Sections(2).Items(0).GetRawString(), "ab" + std::string(TIPTCTag::kMaxMissingBytes, '\0'));

  const Bytes overLimit = extended(limit + 1);
  auto s2 = View(overLimit);
  EXPECT_THROW(data.LoadFromStream(s2), EInvalidIPTCData);
  // The object still held the dataset from the previous load. It is empty now, so a load discards
  // the old content even when it then fails on its first dataset.
  EXPECT_TRUE(data.IsEmpty());
}

// Every prefix of a small sequence either loads or fails with one of the two
// documented errors, and what loads saves and reloads unchanged.
TEST(IPTCRead, EveryTruncationLoadsOrFailsCleanly) {
  // Mixes the binary 1:0, three extended size forms, a plain dataset and trailing zeros, so that
  // the cuts fall inside each kind of header, size field and value. It is 45 bytes long, which
  // gives 46 prefixes with the empty and the full one.
  const Bytes full = Bytes{0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04} +                      // 1:0 binary 4
                     Bytes{0x1C, 0x02, 0x19, 0xFF, 0xFC, 0x00, 0x00, 0x00, 0x02, 'a', 'b'} +  // 2:25, FF FC
                     Bytes{0x1C, 0x02, 0x78, 0xFF, 0xFF, 0x03, 'x', 'y', 'z'} +               // 2:120, FF FF
                     Bytes{0x1C, 0x02, 0x05, 0xFF, 0xFE, 0x00, 0x01, 'n'} +                   // 2:5, FF FE
                     Dataset(7, 9, "raw") + Bytes{0x00, 0x00};
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    TIPTCData data;
    auto stream = View(prefix);
    try {
      // Either outcome is allowed here, so the two errors are swallowed. An exception of an
      // unrelated type escapes and fails the test.
      data.LoadFromStream(stream);
    } catch (const EReadError&) {
    } catch (const EInvalidIPTCData&) {
    }
    // Saving and reloading run outside the try block and also after a failed load, so whatever
    // survived the failure must itself be loadable without an error.
    TIPTCData again;
    const Bytes saved = Saved(data);
    auto reread = View(saved);
    again.LoadFromStream(reread);
    // Compares the described content and not the bytes, because a short value read with an
    // extended size is written back with a plain length.
    EXPECT_EQ(Describe(again), Describe(data));
  }
}

// ------------------------------------------------------------------ writing

TEST(IPTCWrite, LengthFieldsAndExtendedSizes) {
  // 32767 (7F FF) is the largest length that leaves the top bit clear. From 32768 on the header
  // becomes 80 04 with four size bytes after it, so 40000 is written as 00 00 9C 40.
  struct Case {
    std::size_t size;
    Bytes header;
  } cases[] = {
      {0, {0x1C, 0x02, 0x78, 0x00, 0x00}},
      {5, {0x1C, 0x02, 0x78, 0x00, 0x05}},
      {32767, {0x1C, 0x02, 0x78, 0x7F, 0xFF}},
      // Extended datasets in the IIM form that exiftool and exiv2 read.
      {32768, {0x1C, 0x02, 0x78, 0x80, 0x04, 0x00, 0x00, 0x80, 0x00}},
      {40000, {0x1C, 0x02, 0x78, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TIPTCData data;
    const std::string value(c.size, 'x');
    data.Sections(2).Append(120).SetRawString(value);
    const Bytes written = Saved(data);
    EXPECT_EQ(written, c.header + Text(value));

    TIPTCData reread;
    auto stream = View(written);
    reread.LoadFromStream(stream);
    // Reads through the 2:120 property, which ties the extended header just written to the reading
    // side. For size 0 the dataset is there with an empty value and the getter gives "".
    EXPECT_EQ(reread.GetCaptionOrAbstract(), value);
  }
}

// The sections are filled in the order 9, 2, 1 but written as 1, 2, 9. Inside record 2 the dataset
// 25 stays in front of 5, so saving does not sort.
TEST(IPTCWrite, RecordsAscendingEachInListOrder) {
  TIPTCData data;
  Fill(data.Sections(9), {{1, "B"}});
  Fill(data.Sections(2), {{25, "k"}, {5, "C"}});
  Fill(data.Sections(1), {{90, "A"}});
  EXPECT_EQ(Saved(data), Dataset(1, 90, "A") + Dataset(2, 25, "k") + Dataset(2, 5, "C") + Dataset(9, 1, "B"));
}

TEST(IPTCWrite, LoadAndSaveKeepEveryByte) {
  // Record version 2:0 (binary), an unsorted record 2 with a dataset that no
  // property addresses, and records 3 and 8, read from behind a prefix.
  const Bytes iim = Bytes{0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04} + Dataset(2, 25, "Rhein") + Dataset(2, 5, "Titel") +
                    Dataset(2, 200, "?") + Dataset(3, 10, "x") + Dataset(8, 10, "y");
  const Bytes input = Bytes{0xAA, 0xBB, 0xCC} + iim;
  auto stream = View(input);
  // Loading starts at the current stream position, so the three prefix bytes are neither read as
  // stray data nor written back.
  stream.SetPosition(3);
  TIPTCData data;
  data.LoadFromStream(stream);
  // Byte equality can be demanded because the datasets use plain lengths; a short value with an
  // extended size would come back with a shorter header.
  EXPECT_EQ(Saved(data), iim);

  // A second load replaces everything.
  const Bytes other = Dataset(2, 105, "neu");
  auto s2 = View(other);
  data.LoadFromStream(s2);
  EXPECT_EQ(Describe(data), "2:105=neu");
}

// ------------------------------------------------------ sections and Find

TEST(IPTCSection, SortednessOnlyShortensFind) {
  TIPTCData data;
  const Bytes unsorted = Dataset(2, 25, "k") + Dataset(2, 5, "t");
  auto s1 = View(unsorted);
  data.LoadFromStream(s1);
  // Loading takes the datasets in the order of the data, here 25 before 5, and clears the flag.
  // Find must still reach both numbers, which it could not if it stopped at the first greater one.
  EXPECT_FALSE(data.Sections(2).Sorted());
  EXPECT_NE(data.Sections(2).Find(25), nullptr);
  EXPECT_NE(data.Sections(2).Find(5), nullptr);

  const Bytes sorted = Dataset(2, 5, "t") + Dataset(2, 25, "k");
  auto s2 = View(sorted);
  data.LoadFromStream(s2);
  TIPTCSection& section = data.Sections(2);
  EXPECT_TRUE(section.Sorted());
  // 10 lies between the two numbers present, the case in which a search that relies on ascending
  // order may give up early.
  EXPECT_EQ(section.Find(10), nullptr);
  EXPECT_EQ(section.Find(25)->GetRawString(), "k");

  // In order: the flag stays.
  section.Add(10);
  // Add puts 10 between 5 and 25, so the ascending order holds and the flag need not be cleared.
  EXPECT_TRUE(section.Sorted());
  EXPECT_NE(section.Find(10), nullptr);
}

TEST(IPTCSection, DatasetsPlacedOutOfOrderStayFindable) {
  struct Case {
    const char* what;
    void (*change)(TIPTCSection&);
    // The number to look for afterwards, chosen so that a search trusting a stale flag would miss
    // it. With 30 inserted in front the list is 30, 5, 25, and looking for 25 would end at 30 if
    // the section still counted as sorted.
    int id;
  } cases[] = {
      {"appended smaller number", [](TIPTCSection& s) { s.Append(3); }, 3},
      {"Add of number 0", [](TIPTCSection& s) { s.Add(0); }, 0},
      {"inserted greater number in front", [](TIPTCSection& s) { s.Insert(0, 30); }, 25},
      {"inserted in the middle", [](TIPTCSection& s) { s.Insert(1, 1); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIPTCData data;
    const Bytes sorted = Dataset(2, 5, "t") + Dataset(2, 25, "k");
    auto stream = View(sorted);
    data.LoadFromStream(stream);
    TIPTCSection& section = data.Sections(2);
    // Without a sorted start the later check that the flag was cleared would prove nothing.
    ASSERT_TRUE(section.Sorted());
    c.change(section);
    EXPECT_FALSE(section.Sorted());
    EXPECT_NE(section.Find(static_cast<TIPTCTagID>(c.id)), nullptr);
  }

  // A single-valued setter on such a record updates instead of duplicating.
  TIPTCData data;
  const Bytes one = Dataset(2, 5, "t");
  auto stream = View(one);
  data.LoadFromStream(stream);
  // Number 0 is placed at the end, giving 5, 0, which is no longer ascending. The second call must
  // find that 0 behind the 5, or the record would end up with two datasets 2:0.
  data.Sections(2).SetStringValue(0, "a");
  data.Sections(2).SetStringValue(0, "b");
  EXPECT_EQ(Describe(data), "2:5=t 2:0=b");
}

// Follows the flag through deletions. A new section reports unsorted although it is empty;
// deleting the last 25 leaves 25, 5, which is still out of order; deleting position 0 leaves a
// single dataset, which cannot be out of order.
TEST(IPTCSection, DeletionLeavingOneDatasetSetsSorted) {
  TIPTCSection section(2);
  EXPECT_FALSE(section.Sorted());
  Fill(section, {{25, "k"}, {5, "t"}, {25, "l"}});
  EXPECT_FALSE(section.Sorted());
  section.Delete(2);
  EXPECT_FALSE(section.Sorted());
  section.Delete(0);
  EXPECT_TRUE(section.Sorted());
  EXPECT_EQ(Describe(section), "2:5=t");
  // One dataset is left, so 0 is the only valid position for Delete and Items, and 2 lies past the
  // end for Insert.
  EXPECT_THROW(section.Delete(1), std::out_of_range);
  EXPECT_THROW(section.Items(1), std::out_of_range);
  EXPECT_THROW(section.Insert(2, 1), std::out_of_range);
}

// Add looks from the end for the first dataset whose number is not greater and places the new one
// after it, or in front if there is none. For 25 in the list 5, 80 it passes 80 and stops at 5. An
// equal number also stops it, so repeated numbers keep the order in which they were added.
TEST(IPTCSection, AddKeepsNumberOrderAndAddingOrder) {
  struct Case {
    std::initializer_list<std::pair<int, const char*>> before;
    int id;
    const char* after;
  } cases[] = {
      {{{5, "t"}}, 0, "2:5=t 2:0=new"},  // number 0 goes to the end
      {{{5, "t"}, {80, "b"}}, 25, "2:5=t 2:25=new 2:80=b"},
      {{}, 25, "2:25=new"},
      {{{5, "t"}}, 3, "2:3=new 2:5=t"},
      {{{25, "a"}, {25, "b"}, {80, "c"}}, 25, "2:25=a 2:25=b 2:25=new 2:80=c"},
      // Counted from the end: the first dataset not greater than 3 is the 0.
      {{{5, "t"}, {0, "v"}}, 3, "2:5=t 2:0=v 2:3=new"},
  };
  for (const auto& c : cases) {
    TIPTCSection section(2);
    Fill(section, c.before);
    // Add returns the dataset inside the section and not a detached copy: the value set through
    // the reference appears in Describe, and Section() points back to the owner.
    TIPTCTag& tag = section.Add(static_cast<TIPTCTagID>(c.id));
    tag.SetRawString("new");
    EXPECT_EQ(tag.Section(), &section);
    EXPECT_EQ(Describe(section), c.after);
  }
}

// The result is the lowest position among the removed datasets, counted before the removal, or -1
// if none matched. Number 25 stands at 1 and 3, which gives 1. From the remaining 5, 80, 85 the
// set of 85 and 80 frees 1 and 2, again giving 1, whatever order the numbers are passed in.
TEST(IPTCSection, RemoveReturnsTheLowestFreedPosition) {
  TIPTCSection section(2);
  Fill(section, {{5, "t"}, {25, "a"}, {80, "b"}, {25, "c"}, {85, "d"}});
  EXPECT_EQ(section.Remove(99), -1);
  EXPECT_EQ(section.Remove(25), 1);
  EXPECT_EQ(Describe(section), "2:5=t 2:80=b 2:85=d");
  EXPECT_EQ(section.Remove({85, 80}), 1);
  EXPECT_EQ(Describe(section), "2:5=t");
  section.Clear();
  EXPECT_EQ(section.Count(), 0);
  // An emptied section reports sorted after Clear, unlike a newly constructed one.
  EXPECT_TRUE(section.Sorted());
}

TEST(IPTCSection, AddOrUpdateAndStringValues) {
  TIPTCSection section(2);
  Fill(section, {{5, "t"}, {105, "old"}, {120, "c"}});
  section.SetStringValue(105, "new");  // updated in place
  section.SetStringValue(90, "Köln");  // added in number order
  const std::uint8_t bytes[] = {0x00, 0x31};
  section.AddOrUpdate(10, 2, bytes);
  // Updates the dataset added by the previous call. It passes only the second byte, 0x31, so the
  // value must shrink from two bytes to the single character '1'.
  section.AddOrUpdate(10, 1, bytes + 1);
  EXPECT_EQ(Describe(section), "2:5=t 2:10=1 2:90=K\\xC3\\xB6ln 2:105=new 2:120=c");
  EXPECT_EQ(section.GetStringValue(90), "Köln");
  // A missing dataset reads as "", so GetStringValue cannot tell it from a dataset with an empty
  // value; Find can.
  EXPECT_EQ(section.GetStringValue(91), "");

  // Appends a second 2:105 behind 120, so that the empty text below has two datasets to remove and
  // not just the first one it meets.
  Fill(section, {{105, "second"}});
  section.SetStringValue(105, "");  // removes every 2:105
  EXPECT_EQ(section.Find(105), nullptr);
}

// ------------------------------------------------------- typed conversions

TEST(IPTCConvert, Dates) {
  // Covers what counts as a date: eight digits, or seven with a one-digit day, and anything after
  // the eighth is ignored. Too short a text, letters, an impossible day such as 30 February and a
  // missing dataset all give 0.
  struct Case {
    const char* text;  // nullptr: no dataset
    TDateTime date;
  } cases[] = {
      {"20090305", EncodeDate(2009, 3, 5)},
      {"2009035", EncodeDate(2009, 3, 5)},  // the day is the single digit 5
      {"200903051430", EncodeDate(2009, 3, 5)},
      {"2009", 0},
      {"20090230", 0},
      {"2009AB05", 0},
      {"00000000", 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "missing");
    TIPTCSection section(2);
    if (c.text) section.SetStringValue(55, c.text);
    EXPECT_EQ(section.GetDateValue(55), c.date);
  }

  TIPTCSection section(2);
  section.SetDateValue(55, EncodeDate(2009, 3, 5) + EncodeTime(14, 30, 0, 0));
  // The time of 14:30 is dropped, since the dataset holds only year, month and day.
  EXPECT_EQ(section.GetStringValue(55), "20090305");
  EXPECT_EQ(section.GetDateValue(55), EncodeDate(2009, 3, 5));
  section.SetDateValue(55, EncodeDate(800, 1, 2));
  // The year is padded to four digits. Without the padding, 8000102 would be read as year 8000,
  // month 10 and day 2.
  EXPECT_EQ(section.GetStringValue(55), "08000102");
  EXPECT_EQ(section.Count(), 1);
  // A date of 0 means no date and removes the dataset, matching the 0 that GetDateValue returns
  // for a missing one.
  section.SetDateValue(55, 0);
  EXPECT_EQ(section.Count(), 0);
}

// The digits run against the names, from '8' for the lowest to '1' for the highest, with '9' and
// '0' outside that scale. Setting one value after another updates the same dataset, so the count
// stays at 1.
TEST(IPTCConvert, Priorities) {
  const std::pair<TIPTCPriority, char> table[] = {
      {ipLowest, '8'}, {ipVeryLow, '7'}, {ipLow, '6'},      {ipNormal, '5'},      {ipNormalHigh, '4'},
      {ipHigh, '3'},   {ipVeryHigh, '2'}, {ipHighest, '1'}, {ipUserDefined, '9'}, {ipReserved, '0'},
  };
  TIPTCSection section(2);
  for (const auto& [priority, digit] : table) {
    section.SetPriorityValue(10, priority);
    EXPECT_EQ(section.GetStringValue(10), std::string(1, digit));
    EXPECT_EQ(section.GetPriorityValue(10), priority);
  }
  EXPECT_EQ(section.Count(), 1);

  for (const std::string& bad : {std::string("55"), std::string(1, '\0'), std::string("A"), std::string()}) {
    // Raw access is needed here: SetStringValue with "" would remove the dataset, whereas this
    // keeps one with an empty value. Find(10) is not null because the loop above left exactly one
    // dataset.
    section.Find(10)->SetRawString(bad);
    EXPECT_EQ(section.GetPriorityValue(10), ipTagMissing) << bad;
  }
  section.SetPriorityValue(10, ipTagMissing);
  EXPECT_EQ(section.Count(), 0);
  EXPECT_EQ(section.GetPriorityValue(10), ipTagMissing);
}

TEST(IPTCConvert, BinaryNumberDatasets) {
  struct Case {
    int record, id;
    Bytes value;
    // One- and two-byte numbers are read unsigned, so FF FF is 65535, but four bytes are read
    // signed, so FF FF FF FE is -2. Expected strings with zero bytes state their length, and "\0"
    // "2" is written in two pieces because \02 would be a single octal escape.
    std::string asString;
  } cases[] = {
      {1, 20, {0x00, 0x02}, "2"},
      {1, 0, {0xFF}, "255"},
      {1, 22, {0xFF, 0xFF}, "65535"},
      {1, 120, {0xFF, 0xFF, 0xFF, 0xFE}, "-2"},
      {1, 122, {0x00, 0x00, 0x01}, std::string("\0\0\1", 3)},  // other sizes: raw
      {2, 0, {0x00, 0x04}, "4"},
      {1, 90, {0x00, 0x32}, std::string("\0" "2", 2)},  // text datasets: raw
      {2, 25, {0x00, 0x02}, std::string("\0\2", 2)},
      {3, 0, {0x00, 0x02}, std::string("\0\2", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Format("%d:%d", c.record, c.id));
    TIPTCSection section(static_cast<std::uint8_t>(c.record));
    TIPTCTag& tag = section.Append(static_cast<TIPTCTagID>(c.id));
    // UpdateData stores the bytes as given; SetAsString would convert them for the binary datasets
    // and hide what the reading does.
    tag.UpdateData(static_cast<std::int32_t>(c.value.size()), c.value.data());
    EXPECT_EQ(tag.GetAsString(), c.asString);
  }

  TIPTCSection envelope(1);
  TIPTCTag& format = envelope.Append(20);
  struct SetCase {
    const char* text;
    // A number for 1:20 is stored as its low 16 bits, high byte first. 513 is 0x0201 and gives 02
    // 01; 70000 is 0x11170 and keeps only 11 70; -1 gives FF FF.
    Bytes stored;
  } sets[] = {{"513", {0x02, 0x01}}, {"70000", {0x11, 0x70}}, {"-1", {0xFF, 0xFF}}, {"0", {0x00, 0x00}}};
  for (const auto& s : sets) {
    format.SetAsString(s.text);
    EXPECT_EQ(ValueOf(format), s.stored) << s.text;
  }
  try {
    format.SetAsString("abc");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' ist kein gültiger Integerwert");
  }
  // The failed conversion leaves the value of the last successful call, "0", in place.
  EXPECT_EQ(ValueOf(format), (Bytes{0x00, 0x00}));

  // A dataset outside any section, and a text dataset, take text as it is.
  TIPTCTag loose(20);
  loose.SetAsString("513");
  EXPECT_EQ(loose.GetRawString(), "513");
  const Bytes two{0x00, 0x02};
  loose.UpdateData(2, two.data());
  EXPECT_EQ(loose.GetAsString(), std::string("\0\2", 2));

  // A repeatable binary value with one text that is no integer changes nothing.
  envelope.Append(22).SetAsString("1");
  // The first text, "2", is valid and only the second fails. The old value "1" must still be there
  // afterwards, so no replacement may have begun when the error is raised.
  EXPECT_THROW(envelope.SetRepeatableValue(22, {"2", "x"}), EConvertError);
  EXPECT_EQ(envelope.GetRepeatableValue(22), std::vector<std::string>{"1"});
  envelope.SetRepeatableValue(22, {"2", "3"});
  EXPECT_EQ(envelope.GetRepeatableValue(22), (std::vector<std::string>{"2", "3"}));
}

// ------------------------------------------------------- repeatable values

TEST(IPTCRepeatable, NewDatasetsTakeThePlaceOfTheOld) {
  // New datasets go in as a block where the first old one stood, and the other old ones disappear.
  // In 80, 25, 5, 25 the first 25 is at position 1, so the result is 80, 25, 5. With no old
  // dataset the number order decides, and an empty list only removes.
  struct Case {
    std::initializer_list<std::pair<int, const char*>> before;
    std::vector<std::string> keywords;
    const char* after;
  } cases[] = {
      {{{5, "t"}, {25, "old"}, {80, "b"}}, {"a", "b", "c"}, "2:5=t 2:25=a 2:25=b 2:25=c 2:80=b"},
      {{{80, "b"}, {25, "x"}, {5, "t"}, {25, "y"}}, {"a"}, "2:80=b 2:25=a 2:5=t"},  // at the first old one
      {{{5, "t"}, {80, "b"}}, {"a", "b"}, "2:5=t 2:25=a 2:25=b 2:80=b"},
      {{{80, "b"}}, {"a"}, "2:25=a 2:80=b"},
      {{{5, "t"}, {25, "old"}}, {}, "2:5=t"},
      {{}, {"", "a"}, "2:25= 2:25=a"},  // empty texts give empty datasets
  };
  for (const auto& c : cases) {
    TIPTCSection section(2);
    Fill(section, c.before);
    section.SetRepeatableValue(25, c.keywords);
    EXPECT_EQ(Describe(section), c.after);
    EXPECT_EQ(section.GetRepeatableValue(25), c.keywords);
  }

  // The string-list forms, with and without clearing the target first.
  TIPTCSection section(2);
  section.SetRepeatableValue(25, Lines({"x", "y"}));
  TStringList list = Lines({"keep"});
  // With false the target keeps its lines and the values are added behind them; the call without
  // that argument below clears the list first.
  section.GetRepeatableValue(25, list, false);
  EXPECT_EQ(list.Strings(), (std::vector<std::string>{"keep", "x", "y"}));
  section.GetRepeatableValue(25, list);
  EXPECT_EQ(list.Strings(), (std::vector<std::string>{"x", "y"}));
}

// An empty half of a pair is not stored, and reading joins the first 80 with the first 85, the
// second with the second and so on. "Anna=" and "Ben=Redakteur" store two names but one title, so
// the title comes back with Anna: which name lacked a title cannot be recovered. A line without a
// name and a value, including "Anna" without an equals sign, stores nothing.
TEST(IPTCRepeatable, PairsArePairedByPositionOnly) {
  struct Case {
    std::initializer_list<const char*> lines;
    const char* stored;
    std::vector<std::string> readBack;
  } cases[] = {
      {{"Anna=Fotografin", "=Redakteur"}, "2:80=Anna 2:85=Fotografin 2:85=Redakteur",
       {"Anna=Fotografin", "=Redakteur"}},
      {{"Anna=", "Ben=Redakteur"}, "2:80=Anna 2:80=Ben 2:85=Redakteur", {"Anna=Redakteur", "Ben="}},
      {{"Anna=Fotografin", "Ben=Redakteur"}, "2:80=Anna 2:85=Fotografin 2:80=Ben 2:85=Redakteur",
       {"Anna=Fotografin", "Ben=Redakteur"}},
      {{"Anna", "="}, "", {}},  // neither name nor value
  };
  for (const auto& c : cases) {
    TIPTCSection section(2);
    section.SetRepeatablePairs(80, 85, Lines(c.lines));
    EXPECT_EQ(Describe(section), c.stored);
    TStringList read;
    section.GetRepeatablePairs(80, 85, read);
    EXPECT_EQ(read.Strings(), c.readBack);
  }

  TIPTCSection twoBylines(2);
  Fill(twoBylines, {{80, "Anna"}, {80, "Ben"}});
  TStringList read = Lines({"old"});
  twoBylines.GetRepeatablePairs(80, 85, read);
  // With no titles at all each name still gives a line with an empty right side, and the old line
  // in the target is cleared.
  EXPECT_EQ(read.Strings(), (std::vector<std::string>{"Anna=", "Ben="}));
  twoBylines.GetRepeatablePairs(80, 85, read, false);
  // The two lines already in the list plus the same two appended, since false suppresses the
  // clearing.
  EXPECT_EQ(read.Count(), 4);

  // The pairs replace the old ones where the first of them stood.
  TIPTCSection section(2);
  // The first of the old datasets is the 85 at position 1, so the new pair goes there, between 5
  // and 120, and the 80 at the end is removed as well.
  Fill(section, {{5, "t"}, {85, "alt"}, {120, "c"}, {80, "X"}});
  section.SetRepeatablePairs(80, 85, Lines({"Anna=Fotografin"}));
  EXPECT_EQ(Describe(section), "2:5=t 2:80=Anna 2:85=Fotografin 2:120=c");
  TIPTCSection fresh(2);
  // With no old pair to replace, the pair goes where its numbers belong, after 5 and before 120.
  Fill(fresh, {{5, "t"}, {120, "c"}});
  fresh.SetRepeatablePairs(80, 85, Lines({"Anna=Fotografin"}));
  EXPECT_EQ(Describe(fresh), "2:5=t 2:80=Anna 2:85=Fotografin 2:120=c");
}

// ------------------------------------------------------------- TIPTCData

TEST(IPTCData, TextPropertiesAddressTheirDatasets) {
  using Getter = std::string (TIPTCData::*)() const;
  using Setter = void (TIPTCData::*)(const std::string&);
  // A new text property needs a row here with its getter, setter, record and dataset number; the
  // loop then sets it, reads it and removes it again.
  struct Case {
    Getter get;
    Setter set;
    int record, id;
  } cases[] = {
      {&TIPTCData::GetDestination, &TIPTCData::SetDestination, 1, 5},
      {&TIPTCData::GetServiceIdentifier, &TIPTCData::SetServiceIdentifier, 1, 30},
      {&TIPTCData::GetEnvelopeNumberString, &TIPTCData::SetEnvelopeNumberString, 1, 40},
      {&TIPTCData::GetProductID, &TIPTCData::SetProductID, 1, 50},
      {&TIPTCData::GetUNOCode, &TIPTCData::SetUNOCode, 1, 100},
      {&TIPTCData::GetObjectTypeRef, &TIPTCData::SetObjectTypeRef, 2, 3},
      {&TIPTCData::GetObjectAttributeRef, &TIPTCData::SetObjectAttributeRef, 2, 4},
      {&TIPTCData::GetObjectName, &TIPTCData::SetObjectName, 2, 5},
      {&TIPTCData::GetEditStatus, &TIPTCData::SetEditStatus, 2, 7},
      {&TIPTCData::GetCategoryCode, &TIPTCData::SetCategoryCode, 2, 15},
      {&TIPTCData::GetFixtureIdentifier, &TIPTCData::SetFixtureIdentifier, 2, 22},
      {&TIPTCData::GetSpecialInstructions, &TIPTCData::SetSpecialInstructions, 2, 40},
      {&TIPTCData::GetOriginatingProgram, &TIPTCData::SetOriginatingProgram, 2, 65},
      {&TIPTCData::GetProgramVersion, &TIPTCData::SetProgramVersion, 2, 70},
      {&TIPTCData::GetObjectCycleCode, &TIPTCData::SetObjectCycleCode, 2, 75},
      {&TIPTCData::GetCity, &TIPTCData::SetCity, 2, 90},
      {&TIPTCData::GetSubLocation, &TIPTCData::SetSubLocation, 2, 92},
      {&TIPTCData::GetProvinceOrState, &TIPTCData::SetProvinceOrState, 2, 95},
      {&TIPTCData::GetCountryCode, &TIPTCData::SetCountryCode, 2, 100},
      {&TIPTCData::GetCountryName, &TIPTCData::SetCountryName, 2, 101},
      {&TIPTCData::GetOriginalTransmissionRef, &TIPTCData::SetOriginalTransmissionRef, 2, 103},
      {&TIPTCData::GetHeadline, &TIPTCData::SetHeadline, 2, 105},
      {&TIPTCData::GetCredit, &TIPTCData::SetCredit, 2, 110},
      {&TIPTCData::GetSource, &TIPTCData::SetSource, 2, 115},
      {&TIPTCData::GetCopyrightNotice, &TIPTCData::SetCopyrightNotice, 2, 116},
      {&TIPTCData::GetCaptionOrAbstract, &TIPTCData::SetCaptionOrAbstract, 2, 120},
      {&TIPTCData::GetImageTypeCode, &TIPTCData::SetImageTypeCode, 2, 130},
      {&TIPTCData::GetLanguageIdentifier, &TIPTCData::SetLanguageIdentifier, 2, 135},
      {&TIPTCData::GetAudioTypeCode, &TIPTCData::SetAudioTypeCode, 2, 150},
  };
  for (const auto& c : cases) {
    const std::string expected = Format("%d:%d=Wert", c.record, c.id);
    SCOPED_TRACE(expected);
    TIPTCData data;
    EXPECT_EQ((data.*c.get)(), "");
    (data.*c.set)("Wert");
    // A getter and a setter that both used the same wrong number would still agree with each
    // other, so the address is checked through Describe and not only by reading back.
    EXPECT_EQ(Describe(data), expected);
    EXPECT_EQ((data.*c.get)(), "Wert");
    (data.*c.set)("");
    EXPECT_TRUE(data.IsEmpty());
  }
}

TEST(IPTCData, ArrayDateAndPriorityPropertiesAddressTheirDatasets) {
  using ArrayGetter = std::vector<std::string> (TIPTCData::*)() const;
  using ArraySetter = void (TIPTCData::*)(const std::vector<std::string>&);
  // There is no record field because these list properties are all in record 2. The three texts
  // must become three datasets in the given order, and an empty list must remove them all.
  struct ArrayCase {
    ArrayGetter get;
    ArraySetter set;
    int id;
  } arrays[] = {
      {&TIPTCData::GetSubjectRefs, &TIPTCData::SetSubjectRefs, 12},
      {&TIPTCData::GetSupplementaryCategories, &TIPTCData::SetSupplementaryCategories, 20},
      {&TIPTCData::GetKeywords, &TIPTCData::SetKeywords, 25},
      {&TIPTCData::GetContentLocationCodes, &TIPTCData::SetContentLocationCodes, 26},
      {&TIPTCData::GetContentLocationNames, &TIPTCData::SetContentLocationNames, 27},
      {&TIPTCData::GetBylines, &TIPTCData::SetBylines, 80},
      {&TIPTCData::GetBylineTitles, &TIPTCData::SetBylineTitles, 85},
      {&TIPTCData::GetContacts, &TIPTCData::SetContacts, 118},
      {&TIPTCData::GetWritersOrEditors, &TIPTCData::SetWritersOrEditors, 122},
  };
  const std::vector<std::string> three{"eins", "zwei", "drei"};
  for (const auto& c : arrays) {
    SCOPED_TRACE(c.id);
    TIPTCData data;
    EXPECT_TRUE((data.*c.get)().empty());
    (data.*c.set)(three);
    EXPECT_EQ(Describe(data), Format("2:%d=eins 2:%d=zwei 2:%d=drei", c.id, c.id, c.id));
    EXPECT_EQ((data.*c.get)(), three);
    (data.*c.set)({});
    EXPECT_TRUE(data.IsEmpty());
  }

  using DateGetter = TDateTime (TIPTCData::*)() const;
  using DateSetter = void (TIPTCData::*)(TDateTime);
  // Dates need the record as well, since DateSent is in record 1 and the others are in record 2.
  // Setting 0 removes the dataset again.
  struct DateCase {
    DateGetter get;
    DateSetter set;
    int record, id;
  } dates[] = {
      {&TIPTCData::GetDateSent, &TIPTCData::SetDateSent, 1, 70},
      {&TIPTCData::GetReleaseDate, &TIPTCData::SetReleaseDate, 2, 30},
      {&TIPTCData::GetExpirationDate, &TIPTCData::SetExpirationDate, 2, 37},
      {&TIPTCData::GetDateCreated, &TIPTCData::SetDateCreated, 2, 55},
      {&TIPTCData::GetDigitalCreationDate, &TIPTCData::SetDigitalCreationDate, 2, 62},
  };
  for (const auto& c : dates) {
    SCOPED_TRACE(c.id);
    TIPTCData data;
    EXPECT_EQ((data.*c.get)(), 0);
    (data.*c.set)(EncodeDate(2010, 1, 1));
    EXPECT_EQ(Describe(data), Format("%d:%d=20100101", c.record, c.id));
    EXPECT_EQ((data.*c.get)(), EncodeDate(2010, 1, 1));
    (data.*c.set)(0);
    EXPECT_TRUE(data.IsEmpty());
  }

  TIPTCData data;
  EXPECT_EQ(data.GetUrgency(), ipTagMissing);
  data.SetEnvelopePriority(ipHighest);
  data.SetUrgency(ipNormal);
  // The two priorities are separate datasets, 1:60 and 2:10. Giving them different values shows
  // that neither setter writes to the other's place.
  EXPECT_EQ(Describe(data), "1:60=1 2:10=5");
  EXPECT_EQ(data.GetEnvelopePriority(), ipHighest);
  EXPECT_EQ(data.GetUrgency(), ipNormal);
}

TEST(IPTCData, SettersKeepPlaceOrInsertInNumberOrder) {
  TIPTCData data;
  // Starts out of order on purpose: changing the headline must keep its place at position 1 and
  // must not sort the record.
  Fill(data.Sections(2), {{120, "c"}, {105, "alt"}, {5, "t"}});
  data.SetHeadline("neu");
  // Placed after the last dataset, counted from the end, that is not greater.
  data.SetCity("Köln");
  EXPECT_EQ(Describe(data.Sections(2)), "2:120=c 2:105=neu 2:5=t 2:90=K\\xC3\\xB6ln");

  TIPTCData single;
  single.SetHeadline("h");
  EXPECT_FALSE(single.IsEmpty());
  single.SetHeadline("");
  EXPECT_TRUE(single.IsEmpty());
}

TEST(IPTCData, ActionAdvised) {
  struct Case {
    const char* stored;  // nullptr: no dataset
    // The expected enum value as a number, since the stored text is taken as the ordinal. Only 1
    // to 99 count; 0, 100, negative numbers, letters, an empty value and a missing dataset all
    // give 0.
    int ordinal;
  } cases[] = {
      {"02", static_cast<int>(iaObjectReplace)}, {"7", 7}, {"99", 99}, {"AB", 0}, {"0", 0},
      {"100", 0}, {"-1", 0}, {"", 0}, {nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    TIPTCData data;
    // Appending directly creates a dataset even for "", so the empty value is tested separately
    // from the missing dataset.
    if (c.stored) data.Sections(2).Append(42).SetRawString(c.stored);
    EXPECT_EQ(static_cast<int>(data.GetActionAdvised()), c.ordinal);
  }

  TIPTCData data;
  data.SetActionAdvised(iaObjectAppend);
  // Written with two digits, so 3 becomes "03" and 7 becomes "07", although the reader also
  // accepts "7".
  EXPECT_EQ(Describe(data), "2:42=03");
  data.SetActionAdvised(static_cast<TIPTCActionAdvised>(7));
  EXPECT_EQ(Describe(data), "2:42=07");
  data.SetActionAdvised(iaTagMissing);
  EXPECT_TRUE(data.IsEmpty());
}

TEST(IPTCData, StringListMethods) {
  TIPTCData data;
  data.SetKeywords(Lines({"alpha", "beta", "gamma"}));
  data.SetBylineValues(Lines({"Anna=Fotografin", "Ben=Redakteur"}));
  data.SetContentLocationValues(Lines({"DEU=Deutschland"}));
  // The content location is set last but appears in front of the bylines, because its numbers 26
  // and 27 fit between 25 and 80. The bylines stay interleaved as name and title per person.
  EXPECT_EQ(Describe(data),
            "2:25=alpha 2:25=beta 2:25=gamma 2:26=DEU 2:27=Deutschland 2:80=Anna 2:85=Fotografin 2:80=Ben "
            "2:85=Redakteur");

  TStringList list = Lines({"stale"});
  data.GetKeywords(list);
  EXPECT_EQ(list.Strings(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  data.GetBylineValues(list);
  EXPECT_EQ(list.Strings(), (std::vector<std::string>{"Anna=Fotografin", "Ben=Redakteur"}));
  data.GetContentLocationValues(list);
  EXPECT_EQ(list.Strings(), std::vector<std::string>{"DEU=Deutschland"});

  // An empty list removes the old names and titles, so reading them afterwards also empties the
  // target, which still held a line from the previous call.
  data.SetBylineValues(TStringList());
  data.GetBylineValues(list);
  EXPECT_EQ(list.Count(), 0);
}

namespace {

// A persistent class that TIPTCData cannot be assigned from; its ClassName appears in the expected
// error text.
class TOther : public TPersistent {
public:
  std::string ClassName() const override { return "TOther"; }
};

}  // namespace

TEST(IPTCData, Assign) {
  TIPTCData source;
  Fill(source.Sections(2), {{25, "alpha"}, {25, "beta"}, {5, "t"}});
  Fill(source.Sections(7), {{1, "r"}});
  TIPTCData target;
  target.SetHeadline("old");
  target.Assign(&source);
  // Each dataset is added by number, so equal numbers keep their order.
  EXPECT_EQ(Describe(target), "2:5=t 2:25=alpha 2:25=beta 7:1=r");

  // The copy is deep.
  source.Sections(2).Items(0).SetRawString("changed");
  // The first dataset of the source was "alpha" and has just been changed there; the target must
  // still have its own value.
  EXPECT_EQ(target.GetKeywords(), (std::vector<std::string>{"alpha", "beta"}));

  // Assigning the object to itself must keep the content. Clearing the target before reading the
  // source would empty both, as they are the same object.
  target.Assign(&target);
  EXPECT_EQ(Describe(target), "2:5=t 2:25=alpha 2:25=beta 7:1=r");

  TOther other;
  try {
    target.Assign(&other);
    FAIL() << "no exception";
  } catch (const EAssignError& e) {
    EXPECT_STREQ(e.what(), "TOther kann nicht zu TIPTCData zugewiesen werden");
  }
  // The refused assignment must not have cleared the target first. A null source, tested next, is
  // accepted and does empty it.
  EXPECT_FALSE(target.IsEmpty());

  target.Assign(nullptr);
  EXPECT_TRUE(target.IsEmpty());
}

TEST(IPTCData, SectionsByRecordNumber) {
  TIPTCData data;
  for (int r = 1; r <= 9; ++r) EXPECT_EQ(data.Sections(r).RecordNum(), r);
  // The numbers just outside the valid range on both sides and a negative one. Each must raise the
  // error with the number in its text, and none may reach a section.
  for (const int bad : {0, 10, -1}) {
    try {
      data.Sections(bad);
      FAIL() << bad;
    } catch (const EInvalidIPTCData& e) {
      EXPECT_EQ(e.what(), Format("Invalid IPTC record number (%d)", bad));
    }
  }
}

namespace {

// Keeps binary properties in memory, as component streaming would in a form
// file.
class TMemoryFiler : public TFiler {
public:
  // Selects the direction: while true, properties are stored through their write callback;
  // switched to false, the same filer feeds the stored bytes to the read callback.
  bool Writing = true;
  std::map<std::string, Bytes> Stored;

  void DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc& writeData,
                            bool hasData) override {
    if (Writing) {
      // A property that reports no data leaves no entry at all, which is how empty data can be
      // told from an entry with zero bytes.
      if (!hasData) return;
      TMemoryStream stream;
      writeData(stream);
      Stored[name] = Written(stream);
    } else if (const auto it = Stored.find(name); it != Stored.end()) {
      // Reached only for a name that was stored. For an unknown name the read callback is not
      // called and the object keeps what it has.
      auto stream = View(it->second);
      readData(stream);
    }
  }
};

}  // namespace

TEST(IPTCData, PersistsAsBinaryDataProperty) {
  TIPTCData data;
  data.SetHeadline("Rhein");
  data.SetKeywords({"a", "b"});
  Fill(data.Sections(5), {{1, "x"}});

  TMemoryFiler filer;
  data.DefineProperties(filer);
  ASSERT_EQ(filer.Stored.count("Data"), 1u);
  // The property holds exactly what SaveToStream writes, with no extra header or length around it.
  EXPECT_EQ(filer.Stored["Data"], Saved(data));

  TIPTCData restored;
  // Gives the target content of its own, to show that reading the property replaces it and does
  // not merge the two.
  restored.SetCity("wird ersetzt");
  filer.Writing = false;
  restored.DefineProperties(filer);
  EXPECT_EQ(Describe(restored), Describe(data));

  TMemoryFiler emptyFiler;
  TIPTCData empty;
  empty.DefineProperties(emptyFiler);
  // Data without datasets must report hasData as false, so the filer gets no "Data" entry.
  EXPECT_TRUE(emptyFiler.Stored.empty());
}
