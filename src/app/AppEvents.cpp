#include "app/AppEvents.h"

namespace orvik {

AppEvents& AppEvents::shared() {
    static AppEvents* events = new AppEvents;  // lives as long as the process, like its observers
    return *events;
}

}  // namespace orvik
