"""The syntax-tree reader of scripts/check-pointers: libclang, driven by the test
build's compile_commands.json, reads each unit of source/ as the compiler does and
hands back plain records (fields with their types, writes of fields, call sites), so
that no spelling of a type or of a write hides one.

The Python binding is Debian's (python3-clang-14); `python3` may be another
interpreter than the system's, so the binding and its library are looked up where the
Debian packages put them.
"""
import glob
import json
import multiprocessing
import os
import re
import shlex
import sys


def load_clang():
    """The clang.cindex module with its library set, or raises with what to install."""
    try:
        import clang.cindex as ci  # noqa: F401
    except ImportError:
        for folder in sorted(glob.glob("/usr/lib/python3/dist-packages")) + \
                sorted(glob.glob("/usr/lib/python3*/site-packages")):
            if os.path.isdir(os.path.join(folder, "clang")) and folder not in sys.path:
                sys.path.append(folder)
        import clang.cindex as ci
    if not ci.Config.loaded:
        libs = sorted(glob.glob("/usr/lib/llvm-*/lib/libclang.so.1") + glob.glob("/usr/lib/llvm-*/lib/libclang-*.so.1") +
                      glob.glob("/usr/lib/x86_64-linux-gnu/libclang-*.so.1"))
        if not libs:
            raise RuntimeError("libclang is missing: install libclang1-14 (scripts/install-deps)")
        if not ci.Config.library_file:
            ci.Config.set_library_file(libs[-1])
    return ci


def compile_commands(root, build=None):
    """The units of source/ and the arguments that parse each, from the test build."""
    build = build or os.environ.get("VORLANE_TEST_BUILD_DIR") or os.path.join(root, "build", "test")
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        raise RuntimeError(f"{path} is missing: configure the test build first (scripts/test does, "
                           f"or /work/configure-wt.sh)")
    with open(path, encoding="utf-8") as f:
        db = json.load(f)
    source = os.path.join(root, "source") + os.sep
    units = {}
    for entry in db:
        file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not file.startswith(source):
            continue
        words = entry.get("arguments") or shlex.split(entry["command"])
        args, skip = [], False
        for w in words[1:]:
            if skip:
                skip = False
                continue
            if w in ("-o", "-c", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if w == file or w.endswith(entry["file"]) or w.startswith(("-fsanitize", "-W", "-fno-sanitize")):
                continue
            if w.startswith("-I") and not os.path.isabs(w[2:]):
                w = "-I" + os.path.normpath(os.path.join(entry["directory"], w[2:]))
            args.append(w)
        units[file] = args
    return units


# Qt marks its signal sections through this macro, empty outside moc; here it leaves
# an annotation the reader finds on the access specifier.
EXTRA_ARGS = ["-Wno-everything", "-DQT_ANNOTATE_ACCESS_SPECIFIER(x)=__attribute__((annotate(#x)))"]

_ci = None
_root = None
_seen_headers = set()


def _init(root):
    global _ci, _root
    _ci = load_clang()
    _root = root


def qual_name(c):
    """"Class::Name" of a function or field (the innermost class), or its bare name."""
    ci = _ci
    p = c.semantic_parent
    name = c.spelling
    if c.kind == ci.CursorKind.FUNCTION_TEMPLATE or c.kind in FUNCTION_KINDS:
        name = re.sub(r"<.*$", "", name) if not name.startswith("operator") else name
    if p is not None and p.kind in CLASS_KINDS:
        return f"{re.sub(r'<.*$', '', p.spelling)}::{name}"
    return name


def rel_file(c):
    f = c.location.file
    if f is None:
        return None
    name = os.path.normpath(f.name)
    if not name.startswith(_root + os.sep + "source" + os.sep):
        return None
    return os.path.relpath(name, _root)


CLASS_KINDS = set()
FUNCTION_KINDS = set()


def _kinds():
    ci = _ci
    CLASS_KINDS.update({ci.CursorKind.CLASS_DECL, ci.CursorKind.STRUCT_DECL, ci.CursorKind.CLASS_TEMPLATE,
                        ci.CursorKind.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION, ci.CursorKind.UNION_DECL})
    FUNCTION_KINDS.update({ci.CursorKind.FUNCTION_DECL, ci.CursorKind.CXX_METHOD, ci.CursorKind.CONSTRUCTOR,
                           ci.CursorKind.DESTRUCTOR, ci.CursorKind.CONVERSION_FUNCTION,
                           ci.CursorKind.FUNCTION_TEMPLATE})


def _unwrap(c):
    ci = _ci
    while c is not None and c.kind in (ci.CursorKind.UNEXPOSED_EXPR, ci.CursorKind.PAREN_EXPR):
        kids = list(c.get_children())
        if len(kids) != 1:
            break
        c = kids[0]
    return c


def callable_type(t):
    """A type that holds caller code: std::function (or a like wrapper), a pointer to a
    function or to a member function."""
    ci = _ci
    ct = t.get_canonical()
    s = ct.spelling
    if re.match(r"^(?:const\s+)?std::(?:__\d+::)?(?:function|move_only_function|copyable_function)<", s):
        return True
    if ct.kind == ci.TypeKind.MEMBERPOINTER and ct.get_pointee().kind in (ci.TypeKind.FUNCTIONPROTO,
                                                                         ci.TypeKind.FUNCTIONNOPROTO):
        return True
    if ct.kind == ci.TypeKind.POINTER and ct.get_pointee().kind in (ci.TypeKind.FUNCTIONPROTO,
                                                                   ci.TypeKind.FUNCTIONNOPROTO):
        return True
    # A dependent std::function<...> of a class template's parameters.
    if re.match(r"^(?:const\s+)?std::function<", t.spelling):
        return True
    return False


_signal_cache = {}


def is_signal(method):
    """A method declared in a `signals:` (Q_SIGNALS) section of its class."""
    ci = _ci
    key = method.get_usr()
    if key in _signal_cache:
        return _signal_cache[key]
    cls = method.semantic_parent
    found = False
    if cls is not None and cls.kind in CLASS_KINDS:
        current = False
        for ch in cls.get_children():
            if ch.kind == ci.CursorKind.CXX_ACCESS_SPEC_DECL:
                current = any(a.kind == ci.CursorKind.ANNOTATE_ATTR and a.spelling == "qt_signal"
                              for a in ch.get_children())
                if not current:
                    words = [t.spelling for t in ch.get_tokens()][:1]
                    current = words in (["signals"], ["Q_SIGNALS"])
            elif ch.kind == ci.CursorKind.CXX_METHOD and ch.get_usr() == key:
                found = current
                break
    _signal_cache[key] = found
    return found


def _final(c):
    return any(ch.kind == _ci.CursorKind.CXX_FINAL_ATTR for ch in c.get_children())


def _qualified_call(callee_expr):
    """`Base::Name(...)` or `p->Base::Name(...)`: the call names one body, no override."""
    words = [t.spelling for t in callee_expr.get_tokens()]
    return len(words) >= 2 and words[-2] == "::"


def _implicit_this(callee_expr):
    words = [t.spelling for t in callee_expr.get_tokens()]
    return "->" not in words and "." not in words


def introducing_class(method):
    """The class that first declares a virtual: the top of its overridden chain."""
    ci = _ci
    seen = 0
    while seen < 32:
        seen += 1
        overridden = _overridden(method)
        if not overridden:
            break
        method = overridden[0]
    return method


_overridden_fn = None


def _overridden(c):
    import ctypes
    global _overridden_fn
    ci = _ci
    lib = ci.conf.lib
    if _overridden_fn is None:
        fn = lib.clang_getOverriddenCursors
        fn.argtypes = [ci.Cursor, ctypes.POINTER(ctypes.POINTER(ci.Cursor)), ctypes.POINTER(ctypes.c_uint)]
        fn.restype = None
        lib.clang_disposeOverriddenCursors.argtypes = [ctypes.POINTER(ci.Cursor)]
        lib.clang_disposeOverriddenCursors.restype = None
        _overridden_fn = fn
    out = ctypes.POINTER(ci.Cursor)()
    n = ctypes.c_uint(0)
    _overridden_fn(c, ctypes.byref(out), ctypes.byref(n))
    result = []
    for i in range(n.value):
        cur = ci.Cursor()
        ctypes.memmove(ctypes.byref(cur), ctypes.byref(out[i]), ctypes.sizeof(ci.Cursor))
        cur._tu = c._tu
        result.append(cur)
    # The copies keep the translation unit; the array itself is freed.
    if n.value:
        lib.clang_disposeOverriddenCursors(out)
    return result


def read_unit(path):
    """Records of one unit: functions, call sites and their edges (only what lies in
    source/; a header already read by this worker is not read again)."""
    ci = _ci
    if not CLASS_KINDS:
        _kinds()
    args = _units[path] + EXTRA_ARGS
    index = ci.Index.create()
    tu = index.parse(path, args=args, options=ci.TranslationUnit.PARSE_INCOMPLETE)
    rec = {"functions": {}, "sites": [], "edges": [], "errors": [], "classes": {}}
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    for d in errors[:3]:
        rec["errors"].append(f"{d.location.file}:{d.location.line}: {d.spelling}")
    done_here = set()

    def top(c):
        for ch in c.get_children():
            f = rel_file(ch)
            if f is None:
                continue
            if f != os.path.relpath(path, _root) and f in _seen_headers:
                continue
            done_here.add(f)
            decl(ch)

    def decl(c):
        k = c.kind
        if k in (ci.CursorKind.NAMESPACE, ci.CursorKind.LINKAGE_SPEC, ci.CursorKind.UNEXPOSED_DECL):
            for ch in c.get_children():
                if rel_file(ch) is not None:
                    decl(ch)
        elif k in CLASS_KINDS:
            rec["classes"].setdefault(c.get_usr(), {"name": c.spelling, "final": _final(c), "file": rel_file(c)})
            for ch in c.get_children():
                decl(ch)
        elif k in FUNCTION_KINDS and c.is_definition():
            function(c)

    def function(f):
        usr = f.get_usr()
        holder = qual_name(f)
        rec["functions"][usr] = {"name": holder, "site": f"{rel_file(f)}:{f.location.line}"}
        guards = []   # lines of QPointer locals
        locals_from = {}  # local variable usr -> field cursor it copies

        def walk(c, stack):
            k = c.kind
            if k == ci.CursorKind.VAR_DECL:
                t = c.type.get_canonical().spelling
                if re.match(r"^(?:const\s+)?QPointer<", t):
                    guards.append(c.location.line)
                if callable_type(c.type):
                    for sub in c.walk_preorder():
                        if sub.kind == ci.CursorKind.MEMBER_REF_EXPR and sub.referenced is not None and \
                                sub.referenced.kind == ci.CursorKind.FIELD_DECL and callable_type(sub.referenced.type):
                            locals_from[c.get_usr()] = sub.referenced
                            break
            elif k == ci.CursorKind.CALL_EXPR:
                call(c, stack)
            stack.append(c)
            for ch in c.get_children():
                walk(ch, stack)
            stack.pop()

        def call(c, stack):
            ref = c.referenced
            f = rel_file(c)
            if f is None:
                return
            site = f"{f}:{c.location.line}"
            kids = list(c.get_children())
            callee = _unwrap(kids[0]) if kids else None
            guarded = any(s.kind == ci.CursorKind.CALL_EXPR and s.spelling == "CallOut" for s in stack)
            qt_guarded = any(g <= c.location.line for g in guards)
            member = None
            if ref is None or ref.spelling == "operator()":
                if callee is not None and callee.kind == ci.CursorKind.MEMBER_REF_EXPR and \
                        callee.referenced is not None and callee.referenced.kind == ci.CursorKind.FIELD_DECL and \
                        (ref is not None or callable_type(callee.referenced.type)):
                    member = callee.referenced
                elif callee is not None and callee.kind == ci.CursorKind.DECL_REF_EXPR and \
                        callee.referenced is not None and callee.referenced.get_usr() in locals_from:
                    member = locals_from[callee.referenced.get_usr()]
            elif ref.kind == ci.CursorKind.FIELD_DECL:
                member = ref
            if member is not None and rel_file(member) is not None:
                rec["sites"].append(("event", qual_name(member), site, usr, guarded, qt_guarded))
                return
            if ref is None or ref.kind not in FUNCTION_KINDS:
                return
            callee_usr = ref.get_usr()
            rec["edges"].append((usr, callee_usr, qual_name(ref), site))
            if ref.kind == ci.CursorKind.CXX_METHOD:
                if is_signal(ref):
                    rec["sites"].append(("signal", qual_name(ref), site, usr, guarded, qt_guarded))
                elif ref.is_virtual_method() and rel_file(ref) is not None and not _final(ref):
                    top_decl = introducing_class(ref)
                    cls = ref.semantic_parent
                    if cls is not None and _final(cls):
                        return
                    if callee is not None and _qualified_call(callee):
                        return
                    if f_kind in (ci.CursorKind.CONSTRUCTOR, ci.CursorKind.DESTRUCTOR) and callee is not None and \
                            _implicit_this(callee):
                        return  # during construction and destruction no override runs
                    name = qual_name(top_decl) if rel_file(top_decl) is not None else qual_name(ref)
                    rec["sites"].append(("virtual", name, site, usr, guarded, qt_guarded))

        f_kind = f.kind
        for ch in f.get_children():
            walk(ch, [])

    top(tu.cursor)
    _seen_headers.update(done_here - {os.path.relpath(path, _root)})
    return rec


_units = {}


def _worker_init(root, units):
    global _units
    _init(root)
    _units = units


def read_units(root, units, workers=None, paths=None):
    """Reads the units (all, or `paths`) in parallel and merges their records."""
    paths = sorted(paths if paths is not None else units)
    workers = workers or min(len(os.sched_getaffinity(0)), 8)
    merged = {"functions": {}, "sites": {}, "edges": set(), "errors": [], "classes": {}}
    if workers > 1 and len(paths) > 1:
        with multiprocessing.get_context("fork").Pool(workers, _worker_init, (root, units)) as pool:
            results = pool.imap_unordered(read_unit, paths, chunksize=1)
            for rec in results:
                _merge(merged, rec)
    else:
        _worker_init(root, units)
        for p in paths:
            _merge(merged, read_unit(p))
    return merged


def _merge(merged, rec):
    merged["functions"].update(rec["functions"])
    merged["classes"].update(rec["classes"])
    for s in rec["sites"]:
        key = s[:4]
        old = merged["sites"].get(key)
        # The same site read from two units: guarded when either reading saw the guard.
        merged["sites"][key] = s if old is None else s[:4] + (old[4] or s[4], old[5] or s[5])
    merged["edges"].update(rec["edges"])
    merged["errors"].extend(rec["errors"])
