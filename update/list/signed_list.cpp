#include "update/list/signed_list.h"

#include <algorithm>
#include <memory>

#include "base/format.h"
#include "net/rate_limit.h"
#include "net/stall_watch.h"
#include "net/status_gate.h"
#include "update/list/manifest_stream.h"

namespace {

// The last stage: the envelope's pieces into the signature check and the
// list's reader, at most limit bytes of them.
class ListSink final : public BodyStage {
 public:
  explicit ListSink(size_t limit)
      : BodyStage(nullptr),
        limit_(limit),
        envelope_([this](const char* data, size_t size) { Reader().Feed(data, size); }) {}

  bool Head(const AnswerHead& head) override {
    if (head.contentLength > static_cast<int64_t>(kSignatureHeaderSize))
      expected_ = std::min(static_cast<size_t>(head.contentLength), limit_);
    return true;
  }

  bool Piece(const uint8_t* data, size_t size) override {
    const size_t kept = std::min(size, limit_ - received_);
    envelope_.Feed(reinterpret_cast<const char*>(data), kept);
    received_ += kept;
    if (kept == size) return true;
    return Stop(BodyStop::Limit, 0,
                FormatWide(u"the answer is longer than %llu bytes",
                           static_cast<unsigned long long>(limit_)));
  }

  // The body has ended: what the envelope's check says, and the list when it
  // verified and reads.
  EnvelopeCheck Finish(Manifest* manifest, bool* read) {
    const EnvelopeCheck check = envelope_.Check(ManifestPublicKey());
    *read = check == EnvelopeCheck::Verified && Reader().Finish(manifest);
    return check;
  }

 private:
  ListStream& Reader() {
    // Room for the entries from the announced length, or for the largest list.
    if (!reader_) reader_ = std::make_unique<ListStream>(expected_ ? expected_ : limit_);
    return *reader_;
  }

  const size_t limit_;
  size_t received_ = 0;
  size_t expected_ = 0;
  std::unique_ptr<ListStream> reader_;
  EnvelopeStream envelope_;
};

}  // namespace

SignedListAnswer FetchSignedList(HttpSession& session, const HttpRequest& request, size_t limit,
                                 Manifest* manifest) {
  // The stages of MemoryChain, with the list's own sink.
  ListSink sink(limit);
  StallWatch stall(sink, session.stall);
  RateLimitStage rate(stall, nullptr, &stall);
  StatusGate gate(rate, true);
  SignedListAnswer answer;
  answer.status = session.Send(request, gate);
  if (answer.status == 200) answer.check = sink.Finish(manifest, &answer.read);
  return answer;
}
