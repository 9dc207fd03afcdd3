#include "update/list/file_server_list.h"

#include "base/format.h"

FileServerList::FileServerList(const std::u16string& patch,
                               const std::vector<std::u16string>& mirrors)
    : addresses_{patch} {
  addresses_.insert(addresses_.end(), mirrors.begin(), mirrors.end());
  skipped_.assign(addresses_.size(), false);
}

std::vector<std::u16string> FileServerList::FileOrder() const {
  std::vector<std::u16string> order;
  for (size_t step = 0; step < addresses_.size(); ++step) {
    const size_t index = (listFrom_ + step) % addresses_.size();
    if (!skipped_[index]) order.push_back(addresses_[index]);
  }
  return order;
}

HttpRequest ListRequest(bool runQuery, uint64_t runToken) {
  HttpRequest request{.path = u"/manifest.signed", .fresh = true};
  if (runQuery)
    request.query = FormatWide(u"?run=%llx", static_cast<unsigned long long>(runToken));
  return request;
}
