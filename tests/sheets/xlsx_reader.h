// An .xlsx read back as a spreadsheet program finds it: each cell's type, value and format.
#pragma once

#include <string>
#include <vector>

namespace kav::testing {

// An .xlsx opened as the zip it is (with unzip), its first sheet read from the XML: what a
// spreadsheet program will find in each cell.
class XlsxReader {
  public:
    explicit XlsxReader(const std::string& path);

    // The cell's type as the sheet stores it: "s" (shared text), "n" (number) or "" (no cell).
    std::string type(const std::string& reference) const;
    // A text cell's text, a number cell's stored value.
    std::string value(const std::string& reference) const;
    // The number format a cell is shown with ("0.00", "yyyy-mm-dd"; "General" without one).
    std::string format(const std::string& reference) const;
    // The sheet's own XML, for what belongs to the whole sheet (panes, columns).
    const std::string& sheetXml() const { return sheet_; }

  private:
    std::string cell(const std::string& reference) const;

    std::string sheet_;
    std::vector<std::string> strings_;
    std::vector<std::string> cellFormats_;  // per style index: the numFmtId
    std::string styles_;
};

// One member of a zip file, as `unzip -p` gives it.
std::string unzipped(const std::string& zip, const std::string& member);

}  // namespace kav::testing
