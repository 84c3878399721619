#pragma once
// The maker notes: how a MakerNote tag of the Exif directory is recognised
// as a maker's format and read as a directory into the skMakerNote section.

#include <cstdint>
#include <memory>
#include <vector>

#include "exif/base/StreamHelper.h"
#include "exif/tiff/ExifTag.h"

namespace zelk {

class TCustomExifData;

class TExifMakerNote;

// What the data offsets inside a maker note's directory count from.
enum class TMakerNoteOffsetBase : std::uint8_t {
  obMainHeader,      // the main TIFF header, as in the rest of the Exif block
  obNoteStart,       // the note's first byte
  obEmbeddedHeader,  // a TIFF header of the note's own, 8 bytes before its directory
};
using enum TMakerNoteOffsetBase;

// A maker-note class: how it recognises the MakerNote tag and how its object
// is made. The container keeps a pointer to one as the class chosen on load.
struct TExifMakerNoteClass {
  const char* Name;
  // Whether the tag (in the Exif section of a container) has this maker's
  // format; headerSize is the number of bytes before the maker's directory.
  bool (*FormatIsOK)(const TExifTag& tag, std::int32_t& headerSize);
  // Makes the object, which reads the note's directory into the container's
  // skMakerNote section (EInvalidMakerNoteFormat when the note no longer has
  // this class's format).
  std::unique_ptr<TExifMakerNote> (*Create)(TCustomExifData& owner);
};

// The interpretation of a MakerNote tag as a directory in the skMakerNote
// section. Made on first use, freed when the tag changes.
class TExifMakerNote {
public:
  explicit TExifMakerNote(TCustomExifData& owner);
  virtual ~TExifMakerNote() = default;
  TExifMakerNote(const TExifMakerNote&) = delete;
  TExifMakerNote& operator=(const TExifMakerNote&) = delete;

  TCustomExifData& Owner() const { return FOwner; }
  // The byte order the directory was last read in.
  TByteOrder NoteByteOrder() const { return FNoteByteOrder; }
  TMakerNoteOffsetBase OffsetBase() const { return FOffsetBase; }

protected:
  // Reads the note's directory as the class describes it: the directory at
  // the end of the header, in the byte order and with the offset base that
  // GetIFDInfo gives, read once more in the other byte order when the first
  // reading found nothing or only a little and damaged.
  void ReadDirectory(const TExifMakerNoteClass& noteClass);
  // May change the byte order (the container's to start with) and the offset
  // base (obMainHeader to start with). Changes nothing here.
  virtual void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase);

  // Makes a T for the owner and reads its directory.
  template <typename T>
  static std::unique_ptr<TExifMakerNote> Make(TCustomExifData& owner) {
    auto note = std::make_unique<T>(owner);
    note->ReadDirectory(T::Class);
    return note;
  }

  TMakerNoteOffsetBase FOffsetBase = obMainHeader;
  TByteOrder FNoteByteOrder;
  TCustomExifData& FOwner;
};

// The class of a note that is not interpreted: nothing is read.
class TUnrecognizedMakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;
};

// The fallback for a note no registered class claims: a directory at the
// note's first byte, in the container's byte order, offsets from the main
// TIFF header. A note in which no directory is found ends unrecognised.
class THeaderlessMakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;
};

// Canon: a headerless little-endian directory, claimed when Make is "Canon".
class TCanonMakerNote : public THeaderlessMakerNote {
public:
  using THeaderlessMakerNote::THeaderlessMakerNote;
  static const TExifMakerNoteClass Class;

protected:
  void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) override;
};

// Nikon's headerless form (E700 to E990 and others): claimed when Make
// begins with "NIKON".
class TNikonType2MakerNote : public THeaderlessMakerNote {
public:
  using THeaderlessMakerNote::THeaderlessMakerNote;
  static const TExifMakerNoteClass Class;
};

// "Nikon" 00 01 00, then a directory with offsets from the main header.
class TNikonType1MakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;
};

// "Nikon" 00 02, version bytes, then a TIFF header of the note's own at byte
// 10 (its byte order and the base of its offsets) and the directory at 18.
class TNikonType3MakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;

protected:
  void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) override;
};

// "SONY DSC " and three zero bytes, then a directory; big-endian only from
// the DSLR-A100.
class TSonyMakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;

protected:
  void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) override;
};

// "Panasonic" and three zero bytes, then a little-endian directory.
class TPanasonicMakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;

protected:
  void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) override;
};

// The registered maker-note classes in registration order (Nikon type 2,
// Canon, Sony, Nikon type 1, Nikon type 3, Panasonic), tried from the last to
// the first, so that a maker's header is recognised before a make. Filled on
// first use; add to it only before any Exif data are loaded.
std::vector<const TExifMakerNoteClass*>& MakerNoteClasses();

}  // namespace zelk
