#!/usr/bin/env python3
"""Figures of the include graph: a header and its source count as one component.

Usage: include-graph.py [SOURCE_ROOT] [--layers FILE] [--dirs runtime,...]

Prints the number of components, of include arrows between components, of
arrows inside knots (components that all reach each other) and the knots
themselves, and the arrows that point from a lower layer up to a higher one
of the layer list (by default tools/layers.txt, which tools/layer-check.sh
reads).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def components(root, dirs):
    files = []
    for d in dirs:
        for base, _, names in os.walk(os.path.join(root, d)):
            for n in names:
                if n.endswith(('.h', '.cpp', '.inc')):
                    files.append(os.path.relpath(os.path.join(base, n), root))
    return sorted(files)


def comp(path):
    return os.path.splitext(path)[0]


def graph(root, files):
    known = {comp(f) for f in files}
    edges = set()
    for f in files:
        with open(os.path.join(root, f), encoding='utf-8', errors='replace') as fh:
            for line in fh:
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = comp(m.group(1))
                if target not in known:
                    # A path relative to the including file's folder.
                    target = comp(os.path.normpath(os.path.join(os.path.dirname(f), m.group(1))))
                if target in known and target != comp(f):
                    edges.add((comp(f), target))
    return known, edges


def knots(nodes, edges):
    """Strongly connected components with more than one member (Tarjan)."""
    succ = {n: [] for n in nodes}
    for a, b in edges:
        succ[a].append(b)
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in succ[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            scc = []
            while True:
                w = stack.pop()
                on.discard(w)
                scc.append(w)
                if w == v:
                    break
            if len(scc) > 1:
                out.append(sorted(scc))

    for n in sorted(nodes):
        if n not in index:
            visit(n)
    return sorted(out, key=len, reverse=True)


def read_layers(path):
    """Layer number of each listed file (header and source alike)."""
    layer, where = -1, {}
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            if line.startswith('[') and line.endswith(']'):
                layer += 1
                continue
            where[comp(line)] = layer
    return where


def main(argv):
    root, layers, dirs = '.', '', ['runtime', 'translated', 'frontend', 'tools']
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == '--layers':
            layers = args.pop(0)
        elif a == '--dirs':
            dirs = args.pop(0).split(',')
        else:
            root = a
    if not layers:
        layers = os.path.join(root, 'tools', 'layers.txt')
    nodes, edges = graph(root, components(root, dirs))
    ks = knots(nodes, edges)
    inside = sum(1 for a, b in edges if any(a in k and b in k for k in ks))
    print(f'components: {len(nodes)}')
    print(f'arrows: {len(edges)}')
    print(f'arrows inside knots: {inside}')
    print(f'knots: {len(ks)}, largest: {len(ks[0]) if ks else 0}')
    for k in ks:
        print('  knot of %d: %s' % (len(k), ' '.join(os.path.basename(n) for n in k)))
    if os.path.exists(layers):
        where = read_layers(layers)

        def layer_of(c):
            if c in where:
                return where[c]
            return where.get(os.path.dirname(c) + '/*', -1)

        up = sorted((a, b) for a, b in edges
                    if layer_of(a) >= 0 and layer_of(b) > layer_of(a))
        print(f'arrows pointing up: {len(up)}')
        for a, b in up:
            print(f'  {a} -> {b}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
