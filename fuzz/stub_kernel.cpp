/*
 * The kernel and the sim root as the fuzz targets see them: memory only.
 * Nothing is read or written on disk, so that no input can reach a sim
 * root, and a run depends on nothing but its input.
 */
#include "harness.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "lim_sim.h"
#include "liblim.h"
#include "liblim_int.h"

static const void *config_text;
static size_t config_size;

void
stub_set_config(const void *text, size_t size)
{
	config_text = text;
	config_size = size;
}

/* A freshly booted kernel, as far as the handlers' arithmetic needs one. */
static KernelLimits
booted(void)
{
	KernelLimits k{};

	k.flags = LIM_FLAG_INSTALLED | LIM_FLAG_SHARE | LIM_FLAG_LIMITS;
	k.delta = 4;
	k.hz = 100;
	return k;
}

/*
 * Reads the initial structure and takes the database calls; a database
 * path the kernel would refuse outright (one with a newline) is refused.
 * A write of the structure or of an lnode owner is no business of parsing.
 */
int
limits(int cmd, uintptr_t, void *address)
{
	const auto *path = static_cast<const char *>(address);

	switch (cmd) {
	case LIM_CMD_INITIAL:
		*static_cast<KernelLimits *>(address) = booted();
		return 0;
	case LIM_CMD_DATABASE:
		if (path != nullptr && strchr(path, '\n') != nullptr) {
			errno = EINVAL;
			return -1;
		}
		return 0;
	default:
		errno = EPERM;
		return -1;
	}
}

/* The stub changes nothing, so its check is the call itself. */
int
limCheck(int cmd, uintptr_t value, void *address)
{
	KernelLimits scratch;

	return limits(cmd, value, cmd == LIM_CMD_INITIAL ? &scratch : address);
}

const char *
limsysmess(int, int err)
{
	return strerror(err);
}

char *
limSimPath(const char *rel)
{
	static const char root[] = "(stub)/";
	size_t len = strlen(rel) + 1;
	auto *s = static_cast<char *>(QUON_must_malloc(sizeof root - 1 + len));

	memcpy(s, root, sizeof root - 1);
	memcpy(s + sizeof root - 1, rel, len);
	return s;
}

/* Only the configuration exists, holding what stub_set_config gave. */
ssize_t
limSimReadFile(const char *rel, void *buf, size_t size)
{
	size_t n = config_size < size ? config_size : size;

	if (strcmp(rel, LIM_SIM_CONFIG) != 0 || config_text == nullptr) {
		errno = ENOENT;
		return -1;
	}
	memcpy(buf, config_text, n);
	return static_cast<ssize_t>(n);
}

int
lim_fault(int)
{
	return 0;
}
