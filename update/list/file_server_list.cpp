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

std::u16string ListPathOnServer(const std::u16string& channel) {
  if (channel.empty()) return u"/manifest.signed";
  return u"/channels/" + channel + u"/manifest.signed";
}

HttpRequest ListRequest(bool runQuery, uint64_t runToken, const std::u16string& channel) {
  HttpRequest request{.path = ListPathOnServer(channel), .fresh = true};
  if (runQuery)
    request.query = FormatWide(u"?run=%llx", static_cast<unsigned long long>(runToken));
  return request;
}
