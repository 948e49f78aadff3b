#pragma once

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"

namespace feed {

// One deal of the feed. Its tile and its popup carry the same values under the same names.
struct TItemInfo {
  rtl::Text Nick;
  rtl::Text Short_Title;
  rtl::Text Full_Title;
  double Price = 0;
  double SPrice = 0;
  rtl::Text Num_iid;
  rtl::Text ItemUrl;
  int Sales_Num = 0;
  int Stock = 0;
  rtl::Text Imagefile;
  rtl::TDateTime Stop_time = 0;
};

}  // namespace feed
