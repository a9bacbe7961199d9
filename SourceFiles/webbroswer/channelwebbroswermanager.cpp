#include "webbroswer/channelwebbroswermanager.h"

void ChannelWebBroswer::shutdown() {
}
