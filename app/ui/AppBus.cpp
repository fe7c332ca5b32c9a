#include "app/ui/AppBus.h"

namespace ombrel {

AppBus& AppBus::instance() {
    static AppBus* bus = new AppBus;  // never released: receivers may outlive any owner
    return *bus;
}

}  // namespace ombrel
