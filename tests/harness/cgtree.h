/*
 * Fake control-group trees for the daemon's tests: the hierarchies of each
 * kind of mount with the files the kernel puts in a group, the users'
 * groups of either layout, and the files read back after the daemon ran.
 * A tree is plain directories: nothing moves a process there.  Files are
 * rewritten in place, as the kernel changes its own: a tree of the daemon
 * holds them open, and a file replaced by a rename stays unseen.
 */
#ifndef TULM_TEST_CGTREE_H
#define TULM_TEST_CGTREE_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim.h"

namespace tulmtest {

enum class CgKind {
	V2,	     /* one unified hierarchy with the cpu controller */
	V1Separate,  /* cpu/ and cpuacct/ */
	V1Comounted, /* cpu,cpuacct/ with the links cpu and cpuacct to it */
	V1Hybrid,    /* cpu/, cpuacct/ and unified/ without controllers */
};

struct CgFake {
	TempDir dir;
	std::string root; /* what TULM_CGROUP_ROOT names */
	CgKind kind;
	bool systemd; /* user.slice/user-UID.slice, else tulm/UID */

	/*
	 * The hierarchies with their root files, and user.slice for systemd,
	 * below parent: a file system in memory is nearer the kernel's.
	 */
	CgFake(CgKind kind, bool systemd, const char *parent = "/tmp");
	CgFake(const CgFake &) = delete;
	CgFake &operator=(const CgFake &) = delete;

	/* The directories of the hierarchies, the weight one first. */
	std::vector<std::string> hierarchies() const;
	/* A user's group in every hierarchy, its files as the kernel starts
	 * them: neutral weight, no usage, no process. */
	void add_user(uint32_t uid) const;
	/* The group's directories gone, as when the user logged out. */
	void remove_user(uint32_t uid) const;
	/* The group of uid in hierarchy h ("cpu", or "" for v2). */
	std::string group(const std::string &h, uint32_t uid) const;
	/* The path of file name of uid's group, in the hierarchy the daemon
	 * reads it from. */
	std::string file(uint32_t uid, const std::string &name) const;
	std::string read(uint32_t uid, const std::string &name) const;
	void write(uint32_t uid, const std::string &name,
	    const std::string &text) const;

	/* What the kernel would show of the group: CPU time (with its nice
	 * part where the version has one) and whether it holds processes. */
	void set_usage(uint32_t uid, uint64_t usec, uint64_t nice_usec) const;
	void set_populated(uint32_t uid, bool populated) const;
	/* The weight file's value (cpu.weight or cpu.shares), -1 unreadable. */
	long weight(uint32_t uid) const;
	/* The name of the weight file and its neutral value. */
	const char *weight_file() const;
	long neutral() const;
};

} // namespace tulmtest

#endif
