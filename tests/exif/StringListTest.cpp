/*
 * Checks a list of text lines that can be read as name and value pairs, and its change
 * notification. Name and value are taken from the stored line with the current separator, so
 * changing the separator changes what earlier lines yield. OnChange fires once per change, or once
 * at the outermost EndUpdate if something changed inside the batch.
 */
#include "exif/base/StringList.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zelk;

TEST(StringList, NamesAndValuesSplitAtTheFirstSeparator) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  } cases[] = {
      {"Anna=Fotografin", "Anna", "Fotografin"},
      {"=Redakteur", "", "Redakteur"},
      {"Anna=", "Anna", ""},
      {"a=b=c", "a", "b=c"},
      {"Anna", "", ""},  // no separator: neither name nor value
      {"", "", ""},
  };
  TStringList list;
  for (const auto& c : cases) list.Add(c.line);
  ASSERT_EQ(list.Count(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.Names(i), cases[i].name) << cases[i].line;
    EXPECT_EQ(list.ValueFromIndex(i), cases[i].value) << cases[i].line;
  }

  // "Anna=Fotografin" holds no colon, so the line that had a name before now has none.
  list.SetNameValueSeparator(':');
  EXPECT_EQ(list.Names(0), "");
  list.Put(0, "Ort:Köln=Mitte");
  EXPECT_EQ(list.Names(0), "Ort");
  EXPECT_EQ(list.ValueFromIndex(0), "Köln=Mitte");
}

TEST(StringList, UpdatesAreBatchedIntoOneChange) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&changes] { ++changes; };

  list.Add("a");
  EXPECT_EQ(changes, 1);

  list.BeginUpdate();
  // Batches nest: the first EndUpdate brings the depth from 2 to 1 and must stay silent.
  list.BeginUpdate();
  list.Add("b");
  // Leaves "b" as the single line, which Put then turns into "c".
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(changes, 1);  // still inside the outer batch
  list.Put(0, "c");
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(list.Strings(), std::vector<std::string>{"c"});

  // A batch without changes and clearing an empty list report nothing.
  list.BeginUpdate();
  list.EndUpdate();
  TStringList empty;
  int emptyChanges = 0;
  empty.OnChange = [&emptyChanges] { ++emptyChanges; };
  empty.Clear();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(emptyChanges, 0);
}

TEST(StringList, IndexOutsideTheListThrows) {
  TStringList list;
  list.Add("a");
  EXPECT_THROW(list[1], std::out_of_range);
  // A negative index must be refused as well, not turned into a huge unsigned one.
  EXPECT_THROW(list[-1], std::out_of_range);
  EXPECT_THROW(list.Names(1), std::out_of_range);
  EXPECT_THROW(list.Delete(1), std::out_of_range);
  EXPECT_EQ(list[0], "a");
}
