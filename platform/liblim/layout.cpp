/*
 * The field layout of the kernel limits structure and the conversion between
 * the program's native copy and the kernel's big-endian bytes.
 */
#include "lim_sim.h"

#include <bit>
#include <cstring>

#include "liblim_int.h"

#define FIELD(f, kind) { #f, offsetof(KernelLimits, f), kind }

constexpr LimField limFields[] = {
	FIELD(flags, LIM_U32),
	FIELD(delta, LIM_U16),
	FIELD(maxusers, LIM_U16),
	FIELD(maxpri, LIM_F64),
	FIELD(maxuserpri, LIM_F64),
	FIELD(maxusage, LIM_F64),
	FIELD(usage_decay, LIM_F64),
	FIELD(usage_decay_tick, LIM_F64),
	FIELD(swtch_cost, LIM_U32),
	FIELD(bio_cost, LIM_U32),
	FIELD(tio_cost, LIM_U32),
	FIELD(tick_cost, LIM_U32),
	FIELD(click_cost, LIM_U32),
	FIELD(pri_decay_bias, LIM_U64),
	FIELD(pri_decay_max, LIM_F64),
	FIELD(maxushare, LIM_F64),
	FIELD(mingshare, LIM_F64),
	FIELD(asyncnice, LIM_F64),
	FIELD(default_sys_flags, LIM_U32),
	FIELD(lnode_count, LIM_S16),
	FIELD(hz, LIM_S16),
	FIELD(lost_uid, LIM_U32),
	FIELD(idle_uid, LIM_U32),
	FIELD(active_users, LIM_U16),
	FIELD(active_groups, LIM_U16),
	FIELD(high_sharepri, LIM_F64),
	FIELD(high_usage, LIM_F64),
	FIELD(swtch_count, LIM_U64),
	FIELD(bio_count, LIM_U64),
	FIELD(tio_count, LIM_U64),
	FIELD(tick_count, LIM_U64),
	FIELD(click_count, LIM_U64),
	FIELD(cache_hits_valid, LIM_U64),
	FIELD(cache_hits_invalid, LIM_U64),
	FIELD(cache_misses, LIM_U64),
	FIELD(lnodes_replaced, LIM_U64),
	{ nullptr, 0, LIM_U16 },
};

/* The statistics close the table: every field from active_users on. */
static constexpr size_t
first_statistic(void)
{
	size_t i = 0;

	while (limFields[i].name != nullptr &&
	    limFields[i].offset != offsetof(KernelLimits, active_users))
		i++;
	return i;
}
static_assert(limFields[first_statistic()].offset ==
    offsetof(KernelLimits, active_users));

const LimField *const limStatFields = limFields + first_statistic();

#undef FIELD

static unsigned
kind_width(LimFieldKind kind)
{
	switch (kind) {
	case LIM_U16:
	case LIM_S16:
		return 2;
	case LIM_U32:
		return 4;
	case LIM_U64:
	case LIM_F64:
		return 8;
	}
	return 0;
}

/*
 * Reverses the bytes of every field in place.  The same operation serves both
 * directions; on a big-endian host it is the identity.
 */
static void
swap_fields(unsigned char *bytes)
{
	if constexpr (std::endian::native == std::endian::big)
		return;
	for (const LimField *f = limFields; f->name != nullptr; f++) {
		unsigned char *p = bytes + f->offset;
		unsigned w = kind_width(f->kind);

		for (unsigned i = 0; i < w / 2; i++) {
			unsigned char t = p[i];
			p[i] = p[w - 1 - i];
			p[w - 1 - i] = t;
		}
	}
}

void
limCopyFields(KernelLimits *dst, const KernelLimits *src,
    const LimField *fields)
{
	auto *d = reinterpret_cast<unsigned char *>(dst);
	auto *s = reinterpret_cast<const unsigned char *>(src);

	for (const LimField *f = fields; f->name != nullptr; f++)
		memcpy(d + f->offset, s + f->offset, kind_width(f->kind));
}

const LimField *
limFieldByName(const char *name)
{
	return lim_row_by_name(limFields, name);
}

void
limToKernel(const KernelLimits *src, unsigned char *dst)
{
	memcpy(dst, src, KERNEL_LIMITS_SIZE);
	swap_fields(dst);
}

void
limToHex(const unsigned char *bytes, char (&hex)[LIM_HEX_SIZE])
{
	static const char digits[] = "0123456789abcdef";

	for (size_t i = 0; i < KERNEL_LIMITS_SIZE; i++) {
		hex[2 * i] = digits[bytes[i] >> 4];
		hex[2 * i + 1] = digits[bytes[i] & 15];
	}
	hex[2 * KERNEL_LIMITS_SIZE] = '\0';
}

void
limFromKernel(const unsigned char *src, KernelLimits *dst)
{
	unsigned char bytes[KERNEL_LIMITS_SIZE];

	memcpy(bytes, src, sizeof bytes);
	swap_fields(bytes);
	memcpy(dst, bytes, sizeof bytes);
}
