#include "jobs/ImageApprovalGate.h"

#include <utility>

namespace orvik {

void ImageApprovalGate::resolve(Verdict verdict) {
    if (!sink_) {
        return;
    }
    const Sink sink = std::exchange(sink_, nullptr);
    sink(verdict);
}

}  // namespace orvik
