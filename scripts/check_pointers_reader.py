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
        try:
            import clang.cindex as ci
        except ImportError:
            raise RuntimeError("libclang's Python binding is missing: install python3-clang-14 "
                               "(scripts/install-deps)") from None
    if not ci.Config.loaded:
        libs = sorted(glob.glob("/usr/lib/llvm-*/lib/libclang.so.1") + glob.glob("/usr/lib/llvm-*/lib/libclang-*.so.1") +
                      glob.glob("/usr/lib/x86_64-linux-gnu/libclang-*.so.1"))
        if not libs:
            raise RuntimeError("libclang is missing: install libclang1-14 (scripts/install-deps)")
        if not ci.Config.library_file:
            ci.Config.set_library_file(libs[-1])
    return ci


def compile_commands(root, build=None, with_stubs=False):
    """The units of source/ and the arguments that parse each, from the test build."""
    build = build or os.environ.get("VORLANE_TEST_BUILD_DIR") or os.path.join(root, "build", "test")
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        raise RuntimeError(f"{path} is missing: configure the test build first (scripts/test does)")
    with open(path, encoding="utf-8") as f:
        db = json.load(f)
    source = os.path.join(root, "source") + os.sep
    units, stubs = {}, {}
    for entry in db:
        file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not file.startswith(source):
            continue
        words = entry.get("arguments") or shlex.split(entry["command"])
        args, skip = [], False
        words = _without_build_pch(words[1:], entry["directory"])
        for w in words:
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
        stubs[file] = set(PCH_STUBS)
        PCH_STUBS.clear()
    return (units, stubs) if with_stubs else units


_pch_headers = {}
# The stubs the compile commands forced in (the probe of a built tree looks for their
# compiled forms).
PCH_STUBS = set()


def _pch_includes(header):
    """The headers a build's precompiled-header stub lists, each as `-include` of the
    header itself: what the compiler sees, without the compiled form beside the stub."""
    if header not in _pch_headers:
        names = []
        try:
            with open(header, encoding="utf-8") as f:
                names = re.findall(r"^\s*#\s*include\s*[<\"]([^>\"]+)[>\"]", f.read(), re.M)
        except OSError:
            pass
        _pch_headers[header] = [w for name in names for w in ("-include", name)]
    return _pch_headers[header]


def _without_build_pch(words, directory):
    """The compile command without the build's precompiled header. The build forces
    CMake's stub (`-include .../cmake_pch.hxx`) into every unit; once the build has
    compiled it, the compiler's precompiled form lies beside it (`cmake_pch.hxx.gch`),
    and libclang would take that file, which it cannot read. The stub's own includes
    take its place, so a fresh and a built tree parse alike. Flags that only concern
    precompiled headers go too."""
    out, i = [], 0
    while i < len(words):
        w = words[i]
        if w in ("-include", "--include") and i + 1 < len(words) and \
                os.path.basename(words[i + 1]).startswith("cmake_pch."):
            PCH_STUBS.add(os.path.normpath(os.path.join(directory, words[i + 1])))
            out.extend(_pch_includes(os.path.join(directory, words[i + 1])))
            i += 2
            continue
        if w.startswith("-include") and len(w) > len("-include") and \
                os.path.basename(w[len("-include"):]).startswith("cmake_pch."):
            out.extend(_pch_includes(os.path.join(directory, w[len("-include"):])))
            i += 1
            continue
        if w in ("-include-pch", "-Xclang") and i + 1 < len(words) and \
                (w == "-include-pch" or words[i + 1] in ("-include-pch", "-include")):
            # clang's own form: -Xclang -include-pch -Xclang <file>, or -include-pch <file>.
            if w == "-Xclang" and i + 3 < len(words) and words[i + 2] == "-Xclang" and \
                    os.path.basename(words[i + 3]).startswith("cmake_pch."):
                if words[i + 1] == "-include":
                    out.extend(_pch_includes(os.path.join(directory, words[i + 3])))
                i += 4
                continue
            if w == "-include-pch":
                i += 2
                continue
        if w in ("-Winvalid-pch", "-fpch-preprocess", "-fpch-instantiate-templates", "-fno-pch-timestamp"):
            i += 1
            continue
        out.append(w)
        i += 1
    return out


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


EVENT_TYPE = re.compile(r"^(?:const\s+)?Vorlane::TEvent<")


def event_type(t):
    """The platform's one event type, Vorlane::TEvent<Signature>."""
    return bool(EVENT_TYPE.match(t.get_canonical().spelling) or EVENT_TYPE.match(t.spelling))


def _event_method(ref):
    """"Call" or "CallInto" when the method is TEvent's firing call; "operator()" for its
    transitional call operator; else None."""
    ci = _ci
    if ref is None or ref.kind not in (ci.CursorKind.CXX_METHOD, ci.CursorKind.FUNCTION_TEMPLATE):
        return None
    cls = ref.semantic_parent
    if cls is None or re.sub(r"<.*$", "", cls.spelling) != "TEvent" or cls.semantic_parent is None or \
            cls.semantic_parent.spelling != "Vorlane":
        return None
    return ref.spelling if ref.spelling in ("Call", "CallInto", "operator()") else None


def _callout_function(ref):
    """The platform's CallOut (a free function of Vorlane)."""
    ci = _ci
    return ref is not None and ref.spelling == "CallOut" and \
        ref.kind in (ci.CursorKind.FUNCTION_DECL, ci.CursorKind.FUNCTION_TEMPLATE) and \
        ref.semantic_parent is not None and ref.semantic_parent.spelling == "Vorlane"


def callable_type(t):
    """A type that holds caller code: std::function (or a like wrapper), a pointer to a
    function or to a member function."""
    ci = _ci
    ct = t.get_canonical()
    s = ct.spelling
    if re.match(r"^(?:const\s+)?std::(?:__\d+::)?(?:function|move_only_function|copyable_function)<", s):
        return True
    if event_type(t):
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



SMART = re.compile(r"^(?:std::(?:__\d+::)?(?:unique_ptr|shared_ptr|weak_ptr|function|span|move_only_function)|"
                   r"(?:Vorlane::)?TGuardedPtr|QPointer|(?:Vorlane::)?TWeakBlock)\b")


def _local_class(cls):
    p = cls.semantic_parent
    while p is not None and p.kind != _ci.CursorKind.TRANSLATION_UNIT:
        if p.kind in FUNCTION_KINDS:
            return True
        p = p.semantic_parent
    return False


def _record_name(decl):
    """The project or Qt class a declaration names, or None."""
    if decl is None or decl.kind not in CLASS_KINDS and decl.kind != _ci.CursorKind.CLASS_DECL:
        return None
    name = re.sub(r"<.*$", "", decl.spelling)
    if rel_file(decl) is not None or re.match(r"^Q[A-Z]\w*$", name):
        return name
    return None


def type_pointees(t, params, depth=0):
    """The project or Qt classes (or type parameters) the type holds a raw pointer
    to, itself or as an argument of a container template; and whether it is or holds
    a GL name (a GLuint)."""
    ci = _ci
    found, gl = set(), False
    if depth > 6:
        return found, gl
    if "GLuint" in t.spelling.split("::")[-1] and t.get_canonical().spelling == "unsigned int":
        gl = True
    c = t.get_canonical()
    if c.kind == ci.TypeKind.POINTER or c.kind == ci.TypeKind.CONSTANTARRAY or \
            c.kind == ci.TypeKind.INCOMPLETEARRAY:
        inner = c.get_pointee() if c.kind != ci.TypeKind.CONSTANTARRAY and c.kind != ci.TypeKind.INCOMPLETEARRAY \
            else c.element_type
        if c.kind in (ci.TypeKind.CONSTANTARRAY, ci.TypeKind.INCOMPLETEARRAY):
            sub, g = type_pointees(t.element_type if t.kind == c.kind else inner, params, depth + 1)
            return sub, g or gl
        if inner.kind in (ci.TypeKind.FUNCTIONPROTO, ci.TypeKind.FUNCTIONNOPROTO):
            return found, gl
        ic = inner.get_canonical()
        name = _record_name(ic.get_declaration())
        if name:
            found.add(name)
        elif ic.kind == ci.TypeKind.RECORD:
            # A pointer to a library container: what the container holds.
            sub, g = type_pointees(inner, params, depth + 1)
            found |= sub
            gl = gl or g
        else:
            written = t.get_pointee() if t.kind == ci.TypeKind.POINTER else inner
            bare = re.sub(r"^(?:const\s+|volatile\s+)+", "", written.spelling).strip()
            if bare in params or re.match(r"^(?:const\s+)?type-parameter-\d+-\d+$", ic.spelling):
                found.add(bare)
        return found, gl
    if c.kind == ci.TypeKind.RECORD or c.kind == ci.TypeKind.ELABORATED or c.kind == ci.TypeKind.UNEXPOSED:
        spelling = re.sub(r"^(?:const\s+)", "", c.spelling)
        if SMART.match(spelling) or SMART.match(re.sub(r"^(?:const\s+)", "", t.spelling)):
            return found, gl
        n = t.get_num_template_arguments()
        src = t
        if n <= 0:
            n = c.get_num_template_arguments()
            src = c
        for i in range(max(n, 0)):
            a = src.get_template_argument_type(i)
            if a.kind == ci.TypeKind.INVALID:
                continue
            sub, g = type_pointees(a, params, depth + 1)
            found |= sub
            gl = gl or g
        if n <= 0 and "<" in t.spelling:
            # A dependent type (a member of a class template): its arguments as written.
            for m in re.finditer(r"\b(\w+)\s*\*", t.spelling):
                if m.group(1) in params:
                    found.add(m.group(1))
            gl = gl or bool(re.search(r"\bGLuint\b", t.spelling))
    return found, gl



def _result_names(t, name):
    """A call's result is an object of the class: the class itself, a pointer to it,
    or a smart pointer to it."""
    ci = _ci
    if t.kind == ci.TypeKind.POINTER:
        t = t.get_pointee().get_canonical()
    decl = t.get_declaration()
    if decl is not None and re.sub(r"<.*$", "", decl.spelling) == name:
        return True
    for i in range(max(t.get_num_template_arguments(), 0)):
        a = t.get_template_argument_type(i).get_canonical()
        d = a.get_declaration()
        if d is not None and re.sub(r"<.*$", "", d.spelling) == name:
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


def _address_of(v):
    """The variable `&X` names, or None."""
    ci = _ci
    v = _unwrap(v)
    if v is not None and v.kind == ci.CursorKind.UNARY_OPERATOR and [t.spelling for t in v.get_tokens()][:1] == ["&"]:
        kids = list(v.get_children())
        x = _unwrap(kids[0]) if kids else None
        if x is not None and x.kind == ci.CursorKind.DECL_REF_EXPR and x.referenced is not None:
            return x.referenced.get_usr()
    return None


# The library's functions that keep their own copy of a whole object handed to them.
LIBRARY_COPIES = {"make_unique", "make_shared", "allocate_shared", "construct_at", "push_back", "push_front",
                  "emplace_back", "emplace_front", "emplace", "emplace_hint", "insert", "push", "assign",
                  "try_emplace", "insert_or_assign", "fill", "resize"}


def _copy_defaulted(cls, move=False):
    """Whether the class copies (or moves) with a constructor the compiler writes: a
    defaulted one, or none declared. A move without a move constructor of its own
    takes the copy constructor."""
    ci = _ci
    d = cls.get_definition() or cls
    for want in ([True, False] if move else [False]):
        for ch in d.get_children():
            if ch.kind == ci.CursorKind.CONSTRUCTOR and \
                    (ch.is_move_constructor() if want else ch.is_copy_constructor()):
                return ch.is_default_method()
    return True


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
    rec = {"functions": {}, "sites": [], "edges": [], "errors": [], "classes": {}, "fields": {}, "writes": [],
           "makes": [], "copies": [], "owner_calls": [], "gl_deleters": [],
           "param_calls": [], "passes": []}
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    for d in errors[:3]:
        rec["errors"].append(f"{d.location.file}:{d.location.line}: {d.spelling}")
    done_here = set()
    outer_params = []

    def field(cls, f, params):
        rel = rel_file(f)
        if rel is None or _local_class(cls):
            return
        pointees, gl = type_pointees(f.type, params)
        declared = " ".join(t.spelling for t in f.get_tokens())
        rec["fields"][(re.sub(r"<.*$", "", cls.spelling), f.spelling)] = {
            "rel": rel, "line": f.location.line, "type": f.type.spelling, "pointees": sorted(pointees),
            "canonical": f.type.get_canonical().spelling, "event": event_type(f.type),
            "gl": gl, "single": f.type.get_canonical().kind == ci.TypeKind.POINTER, "tokens": declared}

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
            params = set().union(*outer_params)
            params.update(ch.spelling for ch in c.get_children() if ch.kind == ci.CursorKind.TEMPLATE_TYPE_PARAMETER)
            outer_params.append(params)
            for ch in c.get_children():
                if ch.kind == ci.CursorKind.FIELD_DECL:
                    field(c, ch, params)
                else:
                    decl(ch)
            outer_params.pop()
        elif k in FUNCTION_KINDS and c.is_definition():
            function(c)

    def function(f):
        usr = f.get_usr()
        holder = qual_name(f)
        rec["functions"][usr] = {"name": holder, "site": f"{rel_file(f)}:{f.location.line}"}
        guards = []   # lines of QPointer locals
        class_locals = []  # offsets of locals of the project's classes
        param_index = {a.get_usr(): i for i, a in enumerate(f.get_arguments() or [])} \
            if f.kind != ci.CursorKind.FUNCTION_TEMPLATE else {}
        base_inits = set()
        locals_from = {}  # local variable usr -> field cursor it copies
        param_locals = {}  # local variable usr -> usr of the handler parameter it copies

        def walk(c, stack):
            k = c.kind
            if k == ci.CursorKind.BINARY_OPERATOR:
                kids = list(c.get_children())
                if len(kids) == 2:
                    n = len(list(kids[0].get_tokens()))
                    words = [t.spelling for t in c.get_tokens()]
                    if n < len(words) and words[n] == "=":
                        write(kids[0], kids[1], "assign", c)
            elif k == ci.CursorKind.MEMBER_REF_EXPR and stack:
                parent = stack[-1]
                if parent.kind == ci.CursorKind.UNARY_OPERATOR and \
                        [t.spelling for t in parent.get_tokens()][:1] == ["&"]:
                    write(c, None, "address", c)
            elif k == ci.CursorKind.DECL_REF_EXPR and stack and c.referenced is not None and \
                    c.referenced.kind == ci.CursorKind.FIELD_DECL:
                # `&TPart::FOwner`: a pointer to member writes the field wherever it goes.
                parent = stack[-1]
                if parent.kind == ci.CursorKind.UNARY_OPERATOR and \
                        [t.spelling for t in parent.get_tokens()][:1] == ["&"]:
                    write(c, None, "member-pointer", c)
            elif k == ci.CursorKind.RETURN_STMT and f.result_type.kind == ci.TypeKind.LVALUEREFERENCE and \
                    not f.result_type.get_pointee().is_const_qualified():
                kids = list(c.get_children())
                if kids:
                    write(_unwrap(kids[0]), None, "reference", c)
            elif k == ci.CursorKind.CXX_NEW_EXPR:
                name = _record_name(c.type.get_pointee().get_canonical().get_declaration())
                if name:
                    make(name, c, "new")
            if k == ci.CursorKind.CXX_FOR_RANGE_STMT:
                kids = list(c.get_children())
                if len(kids) >= 2 and kids[0].kind == ci.CursorKind.VAR_DECL:
                    rng = _unwrap(kids[1])
                    if rng is not None and rng.kind == ci.CursorKind.MEMBER_REF_EXPR and callable_type(kids[0].type) \
                            and rng.referenced is not None and rng.referenced.kind == ci.CursorKind.FIELD_DECL:
                        locals_from[kids[0].get_usr()] = rng.referenced  # a list of handlers, called in turn
                    if rng is not None and rng.kind == ci.CursorKind.MEMBER_REF_EXPR:
                        rk = list(rng.get_children())
                        base = _unwrap(rk[0]) if rk else None
                        if base is None or base.kind == ci.CursorKind.CXX_THIS_EXPR:
                            drawn_from[kids[0].get_usr()] = "this"
                        elif base.kind == ci.CursorKind.DECL_REF_EXPR and base.referenced is not None:
                            drawn_from[kids[0].get_usr()] = base.referenced.get_usr()
            if k == ci.CursorKind.UNEXPOSED_DECL and c.spelling.startswith("[") and \
                    c.type.kind in (ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE) and \
                    not c.type.get_pointee().is_const_qualified():
                # `auto& [A, B] = APart;`: each name is a reference to the field in its place.
                d = c.type.get_pointee().get_canonical().get_declaration()
                fields = [ch for ch in d.get_children() if ch.kind == ci.CursorKind.FIELD_DECL] if d is not None else []
                names = [ch for ch in c.get_children() if ch.kind == ci.CursorKind.UNEXPOSED_DECL]
                for fd in fields[:len(names)]:
                    write(fd, None, "reference", c)
            if k == ci.CursorKind.VAR_DECL:
                if c.type.kind == ci.TypeKind.LVALUEREFERENCE and not c.type.get_pointee().is_const_qualified():
                    kids = list(c.get_children())
                    if kids:
                        write(_unwrap(kids[-1]), None, "reference", c)
                d = c.type.get_canonical().get_declaration()
                if d is not None and d.kind in CLASS_KINDS and rel_file(d) is not None:
                    class_locals.append(c.location.offset)
                t = c.type.get_canonical().spelling
                if re.match(r"^(?:const\s+)?QPointer<", t):
                    guards.append(c.location.line)
                if callable_type(c.type):
                    for sub in c.walk_preorder():
                        if sub.kind == ci.CursorKind.MEMBER_REF_EXPR and sub.referenced is not None and \
                                sub.referenced.kind == ci.CursorKind.FIELD_DECL and callable_type(sub.referenced.type):
                            locals_from[c.get_usr()] = sub.referenced
                            break
                        if sub.kind == ci.CursorKind.DECL_REF_EXPR and sub.referenced is not None and \
                                sub.referenced.get_usr() in param_index and callable_type(sub.referenced.type):
                            param_locals[c.get_usr()] = sub.referenced.get_usr()  # a copy of a handler handed in
                            break
            elif k == ci.CursorKind.CALL_EXPR:
                call(c, stack)
            stack.append(c)
            for ch in c.get_children():
                walk(ch, stack)
            stack.pop()

        def last_act(c, stack):
            """The call is the last thing its function does: each statement around it is
            the last of its block, no loop, lambda, switch or try holds it, its value goes
            at most to the return, and no local of a class of the project (a guard whose
            destructor would run after it) lives in the function."""
            if any(v for v in class_locals if v < c.location.offset):
                return False
            node = c
            for parent in reversed(stack):
                pk = parent.kind
                if pk == ci.CursorKind.COMPOUND_STMT:
                    kids = [k for k in parent.get_children() if k.kind != ci.CursorKind.NULL_STMT]
                    if not kids or kids[-1] != node:
                        return False
                elif pk == ci.CursorKind.IF_STMT:
                    kids = list(parent.get_children())
                    if kids and kids[0] == node:
                        return False  # the condition: a branch runs after it
                elif pk in (ci.CursorKind.RETURN_STMT, ci.CursorKind.UNEXPOSED_EXPR, ci.CursorKind.PAREN_EXPR,
                            ci.CursorKind.CXX_FUNCTIONAL_CAST_EXPR, ci.CursorKind.CSTYLE_CAST_EXPR):
                    pass
                else:
                    return False
                node = parent
            return True

        def call(c, stack):
            ref = c.referenced
            f = rel_file(c)
            if f is None:
                return
            site = f"{f}:{c.location.line}"
            kids = list(c.get_children())
            callee = _unwrap(kids[0]) if kids else None
            writes_and_makes(c, ref, kids, callee, site, stack)
            fires = _event_method(ref)
            if fires in ("Call", "CallInto") or _callout_function(ref):
                target = "CallOut"
                if fires and callee is not None and callee.kind == ci.CursorKind.MEMBER_REF_EXPR:
                    bk = list(callee.get_children())
                    base = _unwrap(bk[0]) if bk else None
                    event = None
                    if base is not None and base.kind == ci.CursorKind.MEMBER_REF_EXPR and \
                            base.referenced is not None and base.referenced.kind == ci.CursorKind.FIELD_DECL:
                        event = base.referenced
                    elif base is not None and base.kind == ci.CursorKind.DECL_REF_EXPR and \
                            base.referenced is not None and base.referenced.get_usr() in locals_from:
                        event = locals_from[base.referenced.get_usr()]
                    elif base is not None and base.kind == ci.CursorKind.DECL_REF_EXPR and \
                            base.referenced is not None and (base.referenced.get_usr() in param_index or
                                                             base.referenced.get_usr() in param_locals):
                        # An event handed in: the members callers pass for it are listed here.
                        param = param_locals.get(base.referenced.get_usr(), base.referenced.get_usr())
                        rec["param_calls"].append((usr, param_index[param], site, True, False, False))
                    target = qual_name(event) if event is not None else "TEvent::" + fires
                    if event is not None and rel_file(event) is not None:
                        # The event's own call pins and names what it uses: guarded by its type.
                        rec["sites"].append(("event", target, site, usr, True, False, False))
                if fires:
                    return
            if ref is not None and ref.kind in FUNCTION_KINDS:
                for i, a in enumerate(c.get_arguments()):
                    m = _unwrap(a)
                    if m is not None and m.kind == ci.CursorKind.MEMBER_REF_EXPR and m.referenced is not None and \
                            m.referenced.kind == ci.CursorKind.FIELD_DECL and callable_type(m.referenced.type) and \
                            rel_file(m.referenced) is not None:
                        rec["passes"].append((ref.get_usr(), i, qual_name(m.referenced)))
            if callee is not None and callee.spelling.startswith("glDelete"):
                rec["gl_deleters"].append(usr)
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
                elif callee is not None and callee.kind == ci.CursorKind.DECL_REF_EXPR and \
                        callee.referenced is not None and (
                            (callee.referenced.get_usr() in param_index and callable_type(callee.referenced.type)) or
                            callee.referenced.get_usr() in param_locals):
                    # A handler handed in (or a local copy of it): the members callers pass
                    # for it are listed at this site.
                    param = param_locals.get(callee.referenced.get_usr(), callee.referenced.get_usr())
                    rec["param_calls"].append((usr, param_index[param], site, guarded,
                                               qt_guarded, not guarded and not qt_guarded and last_act(c, stack)))
                    return
            elif ref.kind == ci.CursorKind.FIELD_DECL:
                member = ref
            if member is not None and rel_file(member) is not None:
                rec["sites"].append(("event", qual_name(member), site, usr, guarded, qt_guarded,
                                     not guarded and not qt_guarded and last_act(c, stack)))
                return
            if ref is None or ref.kind not in FUNCTION_KINDS:
                return
            callee_usr = ref.get_usr()
            rec["edges"].append((usr, callee_usr, qual_name(ref), site))
            if ref.kind == ci.CursorKind.CXX_METHOD:
                if is_signal(ref):
                    rec["sites"].append(("signal", qual_name(ref), site, usr, guarded, qt_guarded, False))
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
                    rec["sites"].append(("virtual", name, site, usr, guarded, qt_guarded, False))

        fclass = f.semantic_parent
        fclass_name = re.sub(r"<.*$", "", fclass.spelling) if fclass is not None and fclass.kind in CLASS_KINDS \
            else ""
        my_writes = []
        put_into = {}  # variable -> the objects ("this" or a variable) whose member list it went into
        drawn_from = {}  # loop variable -> "this" or the variable whose member list it walks

        def member_of_this(m):
            if m is None or m.kind != ci.CursorKind.MEMBER_REF_EXPR or m.referenced is None or \
                    m.referenced.kind != ci.CursorKind.FIELD_DECL:
                return False
            kids = list(m.get_children())
            return not kids or _unwrap(kids[0]).kind == ci.CursorKind.CXX_THIS_EXPR

        def keeper_of(m, list_only=False):
            """For a member expression (this->FList, X->FList, X.FList): "this" or X's
            variable; None for anything else."""
            if m is None or m.kind != ci.CursorKind.MEMBER_REF_EXPR or m.referenced is None or \
                    m.referenced.kind != ci.CursorKind.FIELD_DECL:
                return None
            kids = list(m.get_children())
            base = _unwrap(kids[0]) if kids else None
            if base is None or base.kind == ci.CursorKind.CXX_THIS_EXPR:
                return "this"
            if base.kind == ci.CursorKind.CALL_EXPR and base.spelling in ("operator->", "operator*", "get"):
                base = next((d for d in base.walk_preorder() if d.kind == ci.CursorKind.DECL_REF_EXPR), None)
            if base is not None and base.kind == ci.CursorKind.DECL_REF_EXPR and base.referenced is not None:
                return base.referenced.get_usr()
            return None

        def value_of(v):
            v = _unwrap(v)
            if v is None:
                return "other"
            if v.kind == ci.CursorKind.CXX_THIS_EXPR:
                return "this"
            if v.kind in (ci.CursorKind.CXX_NULL_PTR_LITERAL_EXPR, ci.CursorKind.GNU_NULL_EXPR):
                return "null"
            if v.kind == ci.CursorKind.INTEGER_LITERAL and [t.spelling for t in v.get_tokens()][:1] == ["0"]:
                return "null"
            return "other"

        def write(target, value, how, at):
            target = _unwrap(target) if target is None or target.kind != ci.CursorKind.FIELD_DECL else target
            kinds = (ci.CursorKind.MEMBER_REF_EXPR, ci.CursorKind.MEMBER_REF) + \
                ((ci.CursorKind.DECL_REF_EXPR,) if how == "member-pointer" else ())
            if target is not None and target.kind == ci.CursorKind.FIELD_DECL:
                fd = target  # a structured binding's name: the field itself
            elif target is None or target.kind not in kinds or \
                    target.referenced is None or target.referenced.kind != ci.CursorKind.FIELD_DECL:
                return
            else:
                fd = target.referenced
            if fd.type.get_canonical().kind != ci.TypeKind.POINTER:
                return
            owner = fd.semantic_parent
            kids = list(target.get_children()) if target.kind == ci.CursorKind.MEMBER_REF_EXPR else []
            obj = _unwrap(kids[0]) if kids else None
            if obj is None or obj.kind == ci.CursorKind.CXX_THIS_EXPR:
                objkey = "this"
            elif obj.kind == ci.CursorKind.DECL_REF_EXPR and obj.referenced is not None:
                objkey = obj.referenced.get_usr()
            elif obj.kind == ci.CursorKind.CALL_EXPR and obj.spelling in ("operator->", "operator*", "get"):
                inner = next((d for d in obj.walk_preorder() if d.kind == ci.CursorKind.DECL_REF_EXPR and
                              d.referenced is not None and d.referenced.kind in
                              (ci.CursorKind.VAR_DECL, ci.CursorKind.PARM_DECL)), None)
                objkey = inner.referenced.get_usr() if inner is not None else "expr"
            else:
                objkey = "expr"
            handed = _address_of(value) if value is not None else None
            uv = _unwrap(value) if value is not None else None
            if handed is None and uv is not None and uv.kind == ci.CursorKind.DECL_REF_EXPR and \
                    uv.referenced is not None:
                handed = uv.referenced.get_usr()
            if handed is not None and objkey in drawn_from and drawn_from[objkey] == handed:
                value_kind = "keeper"  # the part stored the object whose list it was drawn from
            elif handed is not None:
                value_kind = ("keeper?", handed)  # settled once the function is read
            elif value is not None and value_of(value) == "this" and drawn_from.get(objkey) == "this":
                value_kind = "this"
                put_into.setdefault(objkey, set()).add("this")
            else:
                value_kind = value_of(value) if value is not None else "other"
            my_writes.append({"field": (re.sub(r"<.*$", "", owner.spelling), fd.spelling),
                              "site": f"{rel_file(at) or rel_file(f)}:{at.location.line}",
                              "function": holder, "fclass": fclass_name, "fname": f.spelling,
                              "ctor": f.kind == ci.CursorKind.CONSTRUCTOR, "how": how,
                              "value": value_kind, "object": objkey})

        def make(name, at, how, args=None):
            if args is not None:
                args = [_unwrap(a) for a in args]
                if not args or value_of(args[0]) == "null":
                    return
                has_this = any(a is not None and any(d.kind == ci.CursorKind.CXX_THIS_EXPR for d in a.walk_preorder())
                               for a in args)
            else:
                has_this = any(d.kind == ci.CursorKind.CXX_THIS_EXPR for d in at.walk_preorder())
                kids = [ch for ch in at.walk_preorder() if ch.kind == ci.CursorKind.CALL_EXPR]
                if kids and not list(kids[0].get_arguments()):
                    return
            rec["makes"].append({"class": name, "site": f"{rel_file(at)}:{at.location.line}", "function": holder,
                                 "fclass": fclass_name, "this": has_this, "how": how})

        def copy(decl, at, move=False):
            """A copy (or move) of an object of a class of source/ made by the class's
            defaulted (or implicit) copy constructor: every field is copied as it is."""
            name = _record_name(decl)
            if name is None or rel_file(decl) is None:
                return
            rec["copies"].append({"class": name, "site": f"{rel_file(at) or rel_file(f)}:{at.location.line}",
                                  "function": holder, "fclass": fclass_name,
                                  "defaulted": _copy_defaulted(decl, move), "move": move})

        def copied_class(a):
            """The class of source/ an argument is a whole object of (not a pointer)."""
            a = _unwrap(a)
            if a is None:
                return None
            t = a.type.get_canonical()
            if t.kind in (ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE):
                t = t.get_pointee().get_canonical()
            if t.kind != ci.TypeKind.RECORD:
                return None
            d = t.get_declaration()
            return d if _record_name(d) and rel_file(d) is not None else None

        def moved(a):
            a = _unwrap(a)
            return a is not None and a.kind == ci.CursorKind.CALL_EXPR and a.spelling == "move"

        def writes_and_makes(c, ref, kids, callee, site, stack):
            args = list(c.get_arguments())
            if ref is not None and ref.kind == ci.CursorKind.CONSTRUCTOR and \
                    (ref.is_copy_constructor() or ref.is_move_constructor()):
                copy(ref.semantic_parent, c, ref.is_move_constructor())
            elif ref is not None and ref.spelling == "operator=" and ref.semantic_parent is not None and \
                    ref.semantic_parent.kind in CLASS_KINDS and _record_name(ref.semantic_parent) and \
                    len(args) >= 1 and copied_class(args[-1]) is not None and \
                    copied_class(args[-1]).get_usr() == ref.semantic_parent.get_usr() and \
                    (ref.is_default_method() or ref.location.line == ref.semantic_parent.location.line):
                copy(ref.semantic_parent, c, moved(args[-1]))
            elif ref is not None and ref.kind in FUNCTION_KINDS and rel_file(ref) is None and args and \
                    re.sub(r"<.*$", "", ref.spelling) in LIBRARY_COPIES:
                # A library template handed a whole object makes its own copy of it
                # (std::make_unique<T>(*P), a container's push_back or emplace_back).
                for a in args:
                    d = copied_class(a)
                    if d is not None:
                        copy(d, c, moved(a))
            if c.spelling in ("exchange", "swap") and args:
                write(args[0], args[1] if c.spelling == "exchange" and len(args) > 1 else None, c.spelling, c)
            elif ref is not None and ref.kind in FUNCTION_KINDS and ref.get_num_template_arguments() <= 0 and \
                    ref.kind != ci.CursorKind.FUNCTION_TEMPLATE:
                # (A template's forwarding reference passes the value on; what it makes is a making.)
                try:
                    params = list(ref.get_arguments())
                except Exception:
                    params = []
                for i, a in enumerate(args):
                    if i < len(params) and params[i].type.kind == ci.TypeKind.LVALUEREFERENCE and \
                            not params[i].type.get_pointee().is_const_qualified():
                        write(a, None, "reference", c)
            if ref is not None and ref.kind == ci.CursorKind.CONSTRUCTOR and \
                    not (ref.is_copy_constructor() or ref.is_move_constructor()) and \
                    not (not stack and c.hash in base_inits):
                name = _record_name(ref.semantic_parent)
                if name:
                    make(name, c, "constructor", args)
            if callee is not None and callee.kind in (ci.CursorKind.DECL_REF_EXPR, ci.CursorKind.MEMBER_REF_EXPR,
                                                      ci.CursorKind.OVERLOADED_DECL_REF):
                result = c.type.get_canonical()
                for t in callee.get_children():
                    # A template argument stands after the name (a qualifier, before it).
                    if t.kind == ci.CursorKind.TYPE_REF and t.extent.start.offset > callee.location.offset:
                        name = _record_name(t.referenced)
                        if name and args and _result_names(result, name):
                            make(name, c, "template " + c.spelling, args)
            # A part put into (or taken out of) a member list of this object or of
            # another: a call on that member (X->FList.push_back(P)), a call of a
            # member with the list as an argument (std::exchange(FList, P)), or a
            # function of this object's own given the part (InsertAsset(P)).
            keeper = None
            if callee is not None and callee.kind == ci.CursorKind.MEMBER_REF_EXPR:
                ck = list(callee.get_children())
                base = _unwrap(ck[0]) if ck else None
                if base is None or base.kind == ci.CursorKind.CXX_THIS_EXPR:
                    keeper = "this" if ref is not None and ref.semantic_parent is not None and \
                        fclass is not None and ref.semantic_parent.kind in CLASS_KINDS else None
                else:
                    keeper = keeper_of(base)
            if keeper is None:
                for a in args:
                    keeper = keeper_of(_unwrap(a), list_only=True)
                    if keeper is not None:
                        break
            if keeper is not None:
                for a in args:
                    for d in a.walk_preorder():
                        if d.kind == ci.CursorKind.DECL_REF_EXPR and d.referenced is not None:
                            put_into.setdefault(d.referenced.get_usr(), set()).add(keeper)
            # A holder handed the object that keeps it: X->Member->Set(X).
            if callee is not None and callee.kind == ci.CursorKind.MEMBER_REF_EXPR:
                ck = list(callee.get_children())
                if ck:
                    base = _unwrap(ck[0])
                    if base is not None and base.kind == ci.CursorKind.CALL_EXPR and \
                            base.spelling in ("operator->", "operator*", "get"):
                        inner = list(base.get_children())
                        base = _unwrap(inner[0]) if inner else None
                    if base is not None and base.kind == ci.CursorKind.MEMBER_REF_EXPR:
                        bk = list(base.get_children())
                        root_obj = _unwrap(bk[0]) if bk else None
                        if root_obj is not None and root_obj.kind == ci.CursorKind.DECL_REF_EXPR and any(
                                _unwrap(a) is not None and _unwrap(a).kind == ci.CursorKind.DECL_REF_EXPR and
                                _unwrap(a).referenced == root_obj.referenced for a in args):
                            rec["owner_calls"].append((qual_name(ref) if ref is not None else c.spelling, site,
                                                       base.spelling, True))
                        elif ref is not None:
                            rec["owner_calls"].append((qual_name(ref), site, "", False))
                    elif ref is not None:
                        rec["owner_calls"].append((qual_name(ref), site, "", False))
            if c.spelling == "operator=" and args:
                keeper = keeper_of(_unwrap(args[0]), list_only=True)
                if keeper is not None:
                    for a in args[1:]:
                        for d in a.walk_preorder():
                            if d.kind == ci.CursorKind.DECL_REF_EXPR and d.referenced is not None:
                                put_into.setdefault(d.referenced.get_usr(), set()).add(keeper)

        f_kind = f.kind
        children = list(f.get_children())
        # A constructor's base initializer (a type, then its constructor call) makes no object.
        base_inits.update(children[i + 1].hash for i in range(len(children) - 1)
                          if f_kind == ci.CursorKind.CONSTRUCTOR and children[i].kind == ci.CursorKind.TYPE_REF)
        for i, ch in enumerate(children):
            if ch.kind == ci.CursorKind.MEMBER_REF and i + 1 < len(children):
                write(ch, children[i + 1], "initializer", ch)
            walk(ch, [])
        for w in my_writes:
            w["taken"] = "this" in put_into.get(w["object"], ())
            if isinstance(w["value"], tuple):
                # X stored into a part put into X's own list in the same function.
                w["value"] = "keeper" if w["value"][1] in put_into.get(w["object"], ()) else "other"
            rec["writes"].append(w)

    top(tu.cursor)
    _seen_headers.update(done_here - {os.path.relpath(path, _root)})
    return rec


_units = {}


def _worker_init(root, units):
    global _units
    _init(root)
    _units = units


def _system_headers(root):
    """The standard library and fmt headers the sources include: the part of every
    unit that is the same everywhere, read once into a precompiled header."""
    names = set()
    for folder, _, files in os.walk(os.path.join(root, "source")):
        for name in files:
            if name.endswith((".h", ".cpp", ".hpp")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    for m in re.finditer(r"^\s*#\s*include\s*<([\w/.]+)>", f.read(), re.M):
                        h = m.group(1)
                        if re.match(r"^[a-z_]+$", h) or re.match(r"^fmt/\w+\.h$", h):
                            names.add(h)
    return sorted(names)


def _group_key(args):
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-I", "-isystem"):
            skip = True
            continue
        if not a.startswith(("-I", "-isystem")):
            out.append(a)
    return tuple(out)


def _make_pch(job):
    """Builds one precompiled header of the system headers for one set of flags;
    returns its path, or None when it fails (its units are then read without)."""
    args, header, pch = job
    ci = _ci
    try:
        tu = ci.Index.create().parse(header, args=list(args) + EXTRA_ARGS + ["-x", "c++-header"], options=0x10)
        if any(d.severity >= ci.Diagnostic.Error for d in tu.diagnostics):
            return None
        tu.save(pch)
        return pch
    except Exception:
        return None


def read_units(root, units, workers=None, paths=None):
    """Reads the units (all, or `paths`) in parallel and merges their records."""
    import shutil
    import tempfile
    paths = sorted(paths if paths is not None else units)
    workers = workers or min(len(os.sched_getaffinity(0)), 8)
    merged = {"functions": {}, "sites": {}, "edges": set(), "errors": [], "classes": {}, "fields": {},
              "writes": {}, "makes": {}, "copies": {}, "owner_calls": set(),
              "gl_deleters": set(), "param_calls": set(), "passes": set()}
    scratch = tempfile.mkdtemp(prefix="check-pointers-pch-")
    try:
        units = dict(units)
        if len(paths) > 8:
            header = os.path.join(scratch, "system.hpp")
            with open(header, "w", encoding="utf-8") as f:
                f.write("".join(f"#include <{h}>\n" for h in _system_headers(root)))
            groups = {}
            for p in paths:
                groups.setdefault(_group_key(units[p]), []).append(p)
            jobs = [(units[ps[0]], header, os.path.join(scratch, f"system{i}.pch"))
                    for i, ps in enumerate(groups.values())]
        else:
            groups, jobs = {}, []
        with multiprocessing.get_context("fork").Pool(max(1, workers), _worker_init, (root, units)) as pool:
            for ps, pch in zip(groups.values(), pool.map(_make_pch, jobs, chunksize=1)):
                if pch:
                    for p in ps:
                        units[p] = units[p] + ["-include-pch", pch]
            pool.close()
        with multiprocessing.get_context("fork").Pool(max(1, workers), _worker_init, (root, units)) as pool:
            # The largest units first, so that no worker is left with a long one at the end.
            order = sorted(paths, key=lambda p: -os.path.getsize(p))
            for rec in pool.imap_unordered(read_unit, order, chunksize=1):
                _merge(merged, rec)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    # A handler parameter's call is a call of each member the function's callers pass for it.
    passed = {}
    for function, index, member in merged["passes"]:
        passed.setdefault((function, index), set()).add(member)
    for holder, index, site, guarded, qt_guarded, last in merged["param_calls"]:
        for member in passed.get((holder, index), ()):
            key = ("event", member, site, holder)
            if key not in merged["sites"]:
                merged["sites"][key] = key + (guarded, qt_guarded, last)
    return merged


def _merge(merged, rec):
    merged["functions"].update(rec["functions"])
    merged["classes"].update(rec["classes"])
    for s in rec["sites"]:
        key = s[:4]
        old = merged["sites"].get(key)
        # The same site read from two units: guarded when either reading saw the guard.
        merged["sites"][key] = s if old is None else s[:4] + (old[4] or s[4], old[5] or s[5], old[6] and s[6])
    merged["edges"].update(rec["edges"])
    merged["errors"].extend(rec["errors"])
    merged["fields"].update(rec["fields"])
    for key in ("writes", "makes", "copies"):
        for item in rec[key]:
            merged[key][(item["site"], str(item.get("field") or item.get("class")), item.get("how"))] = item
    merged["owner_calls"].update(rec["owner_calls"])
    merged["gl_deleters"].update(rec["gl_deleters"])
    merged["param_calls"].update(rec["param_calls"])
    merged["passes"].update(rec["passes"])
