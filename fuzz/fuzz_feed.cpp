// Feeds arbitrary bytes through the feed reading as if the vendor's server sent them: the text
// handed to the XML document, then the parse into tiles of a grid that only records. No network,
// no windows: the recording tile never fetches its picture.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "zelnar2/feed/ParseItems.h"

namespace {

class RecordingTile : public feed::IDealTile {
 public:
  void SetNick(const rtl::Text& v) override { Touch(v); }
  void SetShort_Title(const rtl::Text& v) override { Touch(v); }
  void SetFull_Title(const rtl::Text& v) override { Touch(v); }
  void SetPrice(double v) override { price_ = v; }
  void SetSPrice(double v) override {
    // The real tile divides by it.
    if (v == 0) throw std::domain_error("division by zero");
    discount_ = price_ * 10 / v;
  }
  void SetNum_iid(const rtl::Text& v) override { Touch(v); }
  void SetItemUrl(const rtl::Text& v) override { Touch(v); }
  void SetSales_Num(int v) override { sales_ = v; }
  void SetStock(int v) override { soldOut_ = !(sales_ < v); }
  void SetImagefile(const rtl::Text& v, const feed::TParseChannel&) override { Touch(v); }
  void SetStop_time(rtl::TDateTime v) override { stop_ = v; }

 private:
  // Reads every byte, so that the sanitizer sees a text that is not what it claims to be.
  void Touch(const rtl::Text& v) {
    for (char c : v) sum_ += static_cast<unsigned char>(c);
  }
  double price_ = 0, discount_ = 0;
  int sales_ = 0;
  bool soldOut_ = false;
  rtl::TDateTime stop_ = 0;
  unsigned sum_ = 0;
};

class RecordingGrid : public feed::IDealGrid {
 public:
  feed::IDealTile& CreateTile(int, int) override {
    tiles_.push_back(std::make_unique<RecordingTile>());
    return *tiles_.back();
  }
  void ShowTile(feed::IDealTile&) override { ++shown_; }

 private:
  std::vector<std::unique_ptr<RecordingTile>> tiles_;
  int shown_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rtl::Text text(reinterpret_cast<const char*>(data), size);
  RecordingGrid grid;
  rtl::TextList urls;
  try {
    feed::ParseItems(text, grid, urls);
  } catch (const std::exception&) {
    // Every failure of a feed is an exception that the main window swallows.
  }
  return 0;
}
