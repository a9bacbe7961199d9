#include "voip/ulawdecoder.h"

#include "voip/lossconcealer.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Voip {
namespace {

constexpr char kName[] = "PexiUlawDecoder";
constexpr int kTickMs = 10;
// How much of a silence is filled; then nothing is sent on until sound comes again (a held call).
constexpr int kFillMs = 60;

int16_t linear(uint8_t value) {
	value = ~value;
	int magnitude = ((value & 0x0F) << 3) + 0x84;
	magnitude <<= (value & 0x70) >> 4;
	return int16_t((value & 0x80) ? (0x84 - magnitude) : (magnitude - 0x84));
}

struct Decoder {
	LossConcealer concealer;
	bool conceal = true;
	// The ticker time the sound sent on so far lasts to (0: none yet).
	uint64_t due = 0;
	int filledMs = 0;
};

Decoder *decoder(MSFilter *f) {
	return static_cast<Decoder*>(f->data);
}

void init(MSFilter *f) {
	f->data = new Decoder();
}

void uninit(MSFilter *f) {
	delete decoder(f);
	f->data = nullptr;
}

void send(MSFilter *f, const int16_t *samples, int count, const mblk_t *from) {
	const auto out = allocb(size_t(count) * 2, 0);
	std::memcpy(out->b_wptr, samples, size_t(count) * 2);
	out->b_wptr += size_t(count) * 2;
	if (from) {
		mblk_meta_copy(from, out);
	}
	ms_queue_put(f->outputs[0], out);
}

void process(MSFilter *f) {
	const auto d = decoder(f);
	const auto now = f->ticker->time;
	while (const auto m = ms_queue_get(f->inputs[0])) {
		const auto count = int(m->b_wptr - m->b_rptr);
		if (count > 0) {
			std::vector<int16_t> samples(static_cast<size_t>(count));
			for (auto i = 0; i != count; ++i) {
				samples[size_t(i)] = linear(m->b_rptr[i]);
			}
			d->concealer.received(samples.data(), count);
			send(f, samples.data(), count, m);
			d->due = std::max(d->due, now) + uint64_t(count * 1000 / LossConcealer::kRate);
			d->filledMs = 0;
		}
		freemsg(m);
	}
	// Sound missing at its tick is lost: the speaker holds less than a tick's sound ahead, and waiting
	// a tick for a late packet would leave a silence.
	if (d->conceal && d->due && now >= d->due && d->filledMs < kFillMs) {
		const auto ms = int(std::min<uint64_t>(now + kTickMs - d->due, uint64_t(kFillMs - d->filledMs)));
		std::vector<int16_t> samples(static_cast<size_t>(ms * LossConcealer::kRate / 1000));
		d->concealer.conceal(samples.data(), int(samples.size()));
		send(f, samples.data(), int(samples.size()), nullptr);
		d->due += uint64_t(ms);
		d->filledMs += ms;
	}
}

int haveConcealment(MSFilter *, void *arg) {
	*static_cast<int*>(arg) = 1;
	return 0;
}

int enableConcealment(MSFilter *f, void *arg) {
	decoder(f)->conceal = *static_cast<int*>(arg) != 0;
	return 0;
}

int sampleRate(MSFilter *, void *arg) {
	*static_cast<int*>(arg) = LossConcealer::kRate;
	return 0;
}

int channels(MSFilter *, void *arg) {
	*static_cast<int*>(arg) = 1;
	return 0;
}

MSFilterMethod Methods[] = {
	{ int(MS_DECODER_HAVE_PLC), haveConcealment },
	{ int(MS_DECODER_ENABLE_PLC), enableConcealment },
	{ int(MS_FILTER_GET_SAMPLE_RATE), sampleRate },
	{ int(MS_FILTER_GET_NCHANNELS), channels },
	{ 0, nullptr },
};

MSFilterDesc Description = {
	MS_FILTER_PLUGIN_ID,
	kName,
	"G.711 u-law decoder that fills lost packets in phase",
	MS_FILTER_DECODER,
	"pcmu",
	1,
	1,
	init,
	nullptr,
	process,
	nullptr,
	uninit,
	Methods,
	// Run at every tick, with a packet or not: a tick without one is where the sound is filled.
	unsigned(MS_FILTER_IS_PUMP) | unsigned(MS_FILTER_IS_ENABLED),
};

} // namespace

void useUlawDecoder(MSFactory *factory) {
	if (!ms_factory_lookup_filter_by_name(factory, kName)) {
		ms_factory_register_filter(factory, &Description);
	}
	ms_factory_enable_filter_from_name(factory, "MSUlawDec", FALSE);
	ms_factory_enable_filter_from_name(factory, kName, TRUE);
}

} // namespace Voip
