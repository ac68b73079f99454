/*
 * One run of the scheduler over the lnodes: their charges and usage, the
 * tree of groups, the entitlements level by level, the share priorities,
 * the weights and the run's totals.
 */
#include "tulm_sched.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "sched_int.h"

namespace {

/* The groups as a tree, the top level a parent of its own (index n). */
struct Tree {
	std::vector<size_t> first;	/* i's: kids[first[i]..first[i + 1]) */
	std::vector<size_t> kids;
	std::vector<size_t> order;	/* every node after its parent */
	std::vector<bool> active;	/* it or a node below it is active */
	std::vector<double> charges;	/* its charge and all below it */
};

size_t
parent_of(const SchedNode *node, size_t n)
{
	return node->group < 0 ? n : static_cast<size_t>(node->group);
}

double
shares_of(const SchedNode *node)
{
	return std::max(node->shares, 1u);
}

bool
is_group(const Tree *t, size_t i)
{
	return t->first[i + 1] > t->first[i];
}

/*
 * The tree of nodes[0..n): each node's children, an order from the top
 * down, whether each is active, and its charge with all below it.
 */
void
build_tree(Tree *t, const SchedNode *nodes, size_t n)
{
	std::vector<size_t> fill;

	t->first.assign(n + 2, 0);
	for (size_t i = 0; i < n; i++)
		t->first[parent_of(&nodes[i], n) + 1]++;
	for (size_t i = 1; i < n + 2; i++)
		t->first[i] += t->first[i - 1];
	t->kids.resize(n);
	fill.assign(t->first.begin(), t->first.end() - 1);
	for (size_t i = 0; i < n; i++)
		t->kids[fill[parent_of(&nodes[i], n)]++] = i;
	/* breadth first from the top: no cycle, so every node is reached */
	t->order.reserve(n);
	t->order.assign(t->kids.begin() + static_cast<long>(t->first[n]),
	    t->kids.begin() + static_cast<long>(t->first[n + 1]));
	for (size_t k = 0; k < t->order.size(); k++) {
		size_t g = t->order[k];

		t->order.insert(t->order.end(),
		    t->kids.begin() + static_cast<long>(t->first[g]),
		    t->kids.begin() + static_cast<long>(t->first[g + 1]));
	}
	t->active.assign(n + 1, false);
	t->charges.assign(n + 1, 0);
	for (size_t i = 0; i < n; i++) {
		t->active[i] = nodes[i].cgroups > 0;
		t->charges[i] = nodes[i].charge;
	}
	/* members before their groups */
	for (size_t k = n; k-- > 0;) {
		size_t i = t->order[k], g = parent_of(&nodes[i], n);

		t->active[g] = t->active[g] || t->active[i];
		t->charges[g] = std::min(t->charges[g] + t->charges[i],
		    DBL_MAX);
	}
}

/* E^2 / U of a group, the inverse of its share priority. */
double
group_inverse_pri(const SchedNode *g)
{
	return g->group_entitlement * g->group_entitlement /
	    std::max(g->group_usage, SCHED_GROUP_USAGE_FLOOR);
}

/*
 * Under adjgroups, the E of each sibling group of one level scaled by its
 * share priority relative to theirs.
 */
void
adjust_groups(const SchedParams *p, const Tree *t, SchedNode *nodes,
    size_t g)
{
	double sum = 0, mean;
	size_t count = 0;

	for (size_t k = t->first[g]; k < t->first[g + 1]; k++)
		if (t->active[t->kids[k]] && is_group(t, t->kids[k])) {
			sum += group_inverse_pri(&nodes[t->kids[k]]);
			count++;
		}
	mean = count > 0 ? sum / static_cast<double>(count) : 0;
	for (size_t k = t->first[g]; k < t->first[g + 1]; k++) {
		SchedNode *m = &nodes[t->kids[k]];
		double f = 1;

		if (!t->active[t->kids[k]] || !is_group(t, t->kids[k]))
			continue;
		/* a mean below the least double or beyond the largest
		   tells nothing */
		if (mean > 0 && mean <= DBL_MAX)
			f = group_inverse_pri(m) / mean;
		/* the floor wins over the bound */
		f = std::max(std::min(f, p->maxushare), p->mingshare);
		m->group_entitlement = std::min(m->group_entitlement * f,
		    DBL_MAX);
	}
}

/*
 * The E of the siblings of one level: the children of g, and g's own
 * processes when it is an active node; g is n for the top level.
 */
void
entitle_level(const SchedParams *p, const Tree *t, SchedNode *nodes,
    size_t n, size_t g)
{
	bool own = g < n && nodes[g].cgroups > 0;
	double e = g < n ? nodes[g].group_entitlement : 1;
	double sum = own ? shares_of(&nodes[g]) : 0;

	for (size_t k = t->first[g]; k < t->first[g + 1]; k++)
		if (t->active[t->kids[k]])
			sum += shares_of(&nodes[t->kids[k]]);
	if (sum == 0)
		return;
	for (size_t k = t->first[g]; k < t->first[g + 1]; k++) {
		size_t i = t->kids[k];
		/* the part first: e may be DBL_MAX */
		double ei = e * (shares_of(&nodes[i]) / sum);

		if (!t->active[i])
			continue;
		if (is_group(t, i))
			nodes[i].group_entitlement = ei;
		else
			nodes[i].entitlement = ei;
	}
	if (p->adjgroups)
		adjust_groups(p, t, nodes, g);
	if (own)
		nodes[g].entitlement = e * (shares_of(&nodes[g]) / sum);
}

/* p = U / E^2 up to cap; written U / E / E so that E^2 cannot overflow. */
double
sharepri(double usage, double e, double cap)
{
	return usage > 0 ? std::min(usage / e / e, cap) : 0;
}

/* One control group's part of w, in the range. */
uint32_t
weight_of(double w, uint32_t cgroups, const SchedRange *r)
{
	double x = std::round(w / cgroups);

	if (!(x > r->min))
		return r->min;
	if (x >= r->max)
		return r->max;
	return static_cast<uint32_t>(x);
}

void
count_u16(uint16_t *count)
{
	if (*count < UINT16_MAX)
		(*count)++;
}

/* Every node's charge and usage, and the sums of the run. */
void
charge_nodes(const SchedParams *p, SchedNode *nodes, size_t n,
    SchedTotals *totals)
{
	for (size_t i = 0; i < n; i++) {
		SchedNode *node = &nodes[i];

		node->charge = sched_charge_sane(p, &node->events);
		node->usage = sched_decay_sane(p, node->usage, node->charge);
		node->entitlement = node->group_entitlement = 0;
		node->sharepri = 0;
		node->weight = 0;
		sched_add_events(&totals->events, &node->events);
		totals->high_usage = std::max(totals->high_usage, node->usage);
	}
}

/* The groups' usage under adjgroups, and the count of active ones. */
void
charge_groups(const SchedParams *p, const Tree *t, SchedNode *nodes,
    size_t n, SchedTotals *totals)
{
	for (size_t i = 0; i < n; i++) {
		if (!is_group(t, i))
			continue;
		if (p->adjgroups)
			nodes[i].group_usage = sched_decay_sane(p,
			    nodes[i].group_usage, t->charges[i]);
		if (t->active[i])
			count_u16(&totals->active_groups);
	}
}

/*
 * The p of every active node, and the E and p of those whose weights are
 * divided, with their indices.
 */
void
prioritise(const SchedParams *p, SchedNode *nodes, size_t n,
    SchedTotals *totals, std::vector<SchedShare> *shares,
    std::vector<size_t> *sharing)
{
	for (size_t i = 0; i < n; i++) {
		SchedNode *node = &nodes[i];

		if (node->cgroups == 0)
			continue;
		node->sharepri = sharepri(node->usage, node->entitlement,
		    node->idle ? p->maxpri : p->maxuserpri);
		totals->high_sharepri = std::max(totals->high_sharepri,
		    node->sharepri);
		count_u16(&totals->active_users);
		if (!node->idle) {
			shares->push_back({ node->entitlement, node->sharepri,
			    0 });
			sharing->push_back(i);
		}
	}
}

} // namespace

void
sched_run(const SchedParams *params, SchedNode *nodes, size_t n,
    SchedTotals *totals)
{
	const SchedParams p = sched_sane_params(params);
	std::vector<SchedShare> shares;
	std::vector<size_t> sharing;
	Tree t;

	*totals = {};
	charge_nodes(&p, nodes, n, totals);
	build_tree(&t, nodes, n);
	charge_groups(&p, &t, nodes, n, totals);
	/* the top first, then every group after the level it is in */
	entitle_level(&p, &t, nodes, n, n);
	for (size_t g : t.order)
		if (t.active[g] && is_group(&t, g))
			entitle_level(&p, &t, nodes, n, g);
	prioritise(&p, nodes, n, totals, &shares, &sharing);
	if (!p.share) {
		for (size_t i = 0; i < n; i++)
			if (nodes[i].cgroups > 0)
				nodes[i].weight = p.range.neutral;
		return;
	}
	sched_divide_weights(&p, shares.data(), shares.size());
	for (size_t k = 0; k < sharing.size(); k++)
		nodes[sharing[k]].weight = weight_of(shares[k].w,
		    nodes[sharing[k]].cgroups, &p.range);
	for (size_t i = 0; i < n; i++)
		if (nodes[i].idle && nodes[i].cgroups > 0)
			nodes[i].weight = p.range.min;
}
