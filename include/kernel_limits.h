/*
 * The kernel limits structure as the program holds it: native byte order,
 * fixed-width fields at the offsets of the kernel's 360-byte record.  Only the
 * limits library converts it to and from the kernel's big-endian bytes.
 * A C header: C11 and C++ compilers both take it.
 */
#ifndef TULM_KERNEL_LIMITS_H
#define TULM_KERNEL_LIMITS_H

#include <stddef.h>
#include <stdint.h>

/* What C11 and C++ spell differently. */
#ifdef __cplusplus
#define LIM_ALIGNAS(n) alignas(n)
#define LIM_ALIGNOF(type) alignof(type)
#define LIM_STATIC_ASSERT(expr) static_assert(expr, #expr)
#else
#define LIM_ALIGNAS(n) _Alignas(n)
#define LIM_ALIGNOF(type) _Alignof(type)
#define LIM_STATIC_ASSERT(expr) _Static_assert(expr, #expr)
#endif

/* Mode bits of KernelLimits.flags that the program itself refers to. */
enum {
	LIM_FLAG_SHARE = 0x01,
	LIM_FLAG_LIMITS = 0x02,
	LIM_FLAG_ADJGROUPS = 0x04,
	LIM_FLAG_LIMSHARE = 0x08,
	LIM_FLAG_FILEOPEN = 0x10,
	LIM_FLAG_INSTALLED = 0x20,
	LIM_FLAG_SETUID = 0x80,
};

enum { KERNEL_LIMITS_SIZE = 360 };

/*
 * Reserved spans travel with every whole copy; nothing reads them one by
 * one.  The first field's alignment is the whole structure's, so that its
 * 64-bit fields are aligned on every host.
 */
typedef struct KernelLimits {
	LIM_ALIGNAS(8) uint32_t flags;
	unsigned char reserved_4[12];
	uint16_t delta;
	uint16_t maxusers;
	unsigned char reserved_20[4];
	double maxpri;
	double maxuserpri;
	double maxusage;
	double usage_decay;
	double usage_decay_tick;
	uint32_t swtch_cost;
	uint32_t bio_cost;
	uint32_t tio_cost;
	uint32_t tick_cost;
	uint32_t click_cost;
	unsigned char reserved_84[4];
	uint64_t pri_decay_bias;
	double pri_decay_max;
	double maxushare;
	double mingshare;
	double asyncnice;
	uint32_t default_sys_flags;
	unsigned char reserved_132[36];
	int16_t lnode_count;
	int16_t hz;
	uint32_t lost_uid;
	uint32_t idle_uid;
	uint16_t active_users;
	uint16_t active_groups;
	unsigned char reserved_184[8];
	double high_sharepri;
	unsigned char reserved_200[8];
	double high_usage;
	uint64_t swtch_count;
	unsigned char reserved_224[8];
	uint64_t bio_count;
	unsigned char reserved_240[8];
	uint64_t tio_count;
	unsigned char reserved_256[8];
	uint64_t tick_count;
	unsigned char reserved_272[8];
	uint64_t click_count;
	unsigned char reserved_288[8];
	uint64_t cache_hits_valid;
	unsigned char reserved_304[8];
	uint64_t cache_hits_invalid;
	unsigned char reserved_320[8];
	uint64_t cache_misses;
	unsigned char reserved_336[8];
	uint64_t lnodes_replaced;
	unsigned char reserved_352[8];
} KernelLimits;

LIM_STATIC_ASSERT(sizeof(KernelLimits) == KERNEL_LIMITS_SIZE);
LIM_STATIC_ASSERT(LIM_ALIGNOF(KernelLimits) == 8);
LIM_STATIC_ASSERT(offsetof(KernelLimits, flags) == 0);
LIM_STATIC_ASSERT(offsetof(KernelLimits, delta) == 16);
LIM_STATIC_ASSERT(offsetof(KernelLimits, maxusers) == 18);
LIM_STATIC_ASSERT(offsetof(KernelLimits, maxpri) == 24);
LIM_STATIC_ASSERT(offsetof(KernelLimits, maxuserpri) == 32);
LIM_STATIC_ASSERT(offsetof(KernelLimits, maxusage) == 40);
LIM_STATIC_ASSERT(offsetof(KernelLimits, usage_decay) == 48);
LIM_STATIC_ASSERT(offsetof(KernelLimits, usage_decay_tick) == 56);
LIM_STATIC_ASSERT(offsetof(KernelLimits, swtch_cost) == 64);
LIM_STATIC_ASSERT(offsetof(KernelLimits, bio_cost) == 68);
LIM_STATIC_ASSERT(offsetof(KernelLimits, tio_cost) == 72);
LIM_STATIC_ASSERT(offsetof(KernelLimits, tick_cost) == 76);
LIM_STATIC_ASSERT(offsetof(KernelLimits, click_cost) == 80);
LIM_STATIC_ASSERT(offsetof(KernelLimits, pri_decay_bias) == 88);
LIM_STATIC_ASSERT(offsetof(KernelLimits, pri_decay_max) == 96);
LIM_STATIC_ASSERT(offsetof(KernelLimits, maxushare) == 104);
LIM_STATIC_ASSERT(offsetof(KernelLimits, mingshare) == 112);
LIM_STATIC_ASSERT(offsetof(KernelLimits, asyncnice) == 120);
LIM_STATIC_ASSERT(offsetof(KernelLimits, default_sys_flags) == 128);
LIM_STATIC_ASSERT(offsetof(KernelLimits, lnode_count) == 168);
LIM_STATIC_ASSERT(offsetof(KernelLimits, hz) == 170);
LIM_STATIC_ASSERT(offsetof(KernelLimits, lost_uid) == 172);
LIM_STATIC_ASSERT(offsetof(KernelLimits, idle_uid) == 176);
LIM_STATIC_ASSERT(offsetof(KernelLimits, active_users) == 180);
LIM_STATIC_ASSERT(offsetof(KernelLimits, active_groups) == 182);
LIM_STATIC_ASSERT(offsetof(KernelLimits, high_sharepri) == 192);
LIM_STATIC_ASSERT(offsetof(KernelLimits, high_usage) == 208);
LIM_STATIC_ASSERT(offsetof(KernelLimits, swtch_count) == 216);
LIM_STATIC_ASSERT(offsetof(KernelLimits, bio_count) == 232);
LIM_STATIC_ASSERT(offsetof(KernelLimits, tio_count) == 248);
LIM_STATIC_ASSERT(offsetof(KernelLimits, tick_count) == 264);
LIM_STATIC_ASSERT(offsetof(KernelLimits, click_count) == 280);
LIM_STATIC_ASSERT(offsetof(KernelLimits, cache_hits_valid) == 296);
LIM_STATIC_ASSERT(offsetof(KernelLimits, cache_hits_invalid) == 312);
LIM_STATIC_ASSERT(offsetof(KernelLimits, cache_misses) == 328);
LIM_STATIC_ASSERT(offsetof(KernelLimits, lnodes_replaced) == 344);
LIM_STATIC_ASSERT(offsetof(KernelLimits, reserved_352) == 352);

#endif
