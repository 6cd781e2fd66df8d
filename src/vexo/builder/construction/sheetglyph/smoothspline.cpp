// The weighted smoothing spline of the filled-area chart, after Dierckx's
// curve-fitting algorithm ("Curve and Surface Fitting with Splines", 1993,
// chapter 5): least-squares splines on a growing set of knots, a knot
// added inside the interval of largest residual, until the residual sum
// falls below the smoothing factor; then the smoothing parameter p of the
// penalised fit (jumps of the k-th derivative at the interior knots) is
// found by rational interpolation so that the residual sum equals it.
//
// The arrays below are indexed from 1 as in the book's formulation, which
// keeps the band-matrix index arithmetic readable.
#include <algorithm>
#include <cmath>

#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::sheetglyph {

namespace {

// Relative tolerance of the residual sum against the smoothing factor.
constexpr double TOLERANCE = 0.001;
// Most iterations of the search for the smoothing parameter.
constexpr int MAX_ITERATIONS = 20;

// A vector indexed from 1.
struct Vec {
    std::vector<double> v;
    explicit Vec(std::size_t n = 0) : v(n + 1, 0.0) {}
    double& operator()(std::ptrdiff_t i) { return v[static_cast<std::size_t>(i)]; }
    double operator()(std::ptrdiff_t i) const { return v[static_cast<std::size_t>(i)]; }
};

// A matrix of `rows` × `cols` indexed from 1.
struct Mat {
    std::size_t cols;
    std::vector<double> v;
    Mat(std::size_t rows, std::size_t c) : cols(c), v((rows + 1) * (c + 1), 0.0) {}
    double& operator()(std::ptrdiff_t i, std::ptrdiff_t j) {
        return v[static_cast<std::size_t>(i) * (cols + 1) + static_cast<std::size_t>(j)];
    }
};

// Knots kept from 0, read from 1.
struct KnotView {
    const double* p;
    double operator()(std::ptrdiff_t i) const { return p[i - 1]; }
};

// The k+1 non-zero B-splines of degree k at x, t(l) <= x < t(l+1).
template <class Knots>
void bspline_values(const Knots& t, int k, double x, std::ptrdiff_t l, double h[7]) {
    double hh[6];
    h[1] = 1.0;
    for (int j = 1; j <= k; ++j) {
        for (int i = 1; i <= j; ++i) hh[i - 1] = h[i];
        h[1] = 0.0;
        for (int i = 1; i <= j; ++i) {
            const std::ptrdiff_t li = l + i;
            const std::ptrdiff_t lj = li - j;
            if (t(li) == t(lj)) {
                h[i + 1] = 0.0;
                continue;
            }
            const double f = hh[i - 1] / (t(li) - t(lj));
            h[i] += f * (t(li) - x);
            h[i + 1] = f * (x - t(lj));
        }
    }
}

// A Givens rotation that zeroes piv against ww (ww becomes the norm).
void givens(double piv, double& ww, double& cos, double& sin) {
    const double store = std::abs(piv);
    double dd = 0.0;
    if (store >= ww) {
        dd = store * std::sqrt(1.0 + (ww / piv) * (ww / piv));
    } else {
        dd = ww * std::sqrt(1.0 + (piv / ww) * (piv / ww));
    }
    cos = ww / dd;
    sin = piv / dd;
    ww = dd;
}

void rotate(double cos, double sin, double& a, double& b) {
    const double stor1 = a;
    const double stor2 = b;
    b = cos * stor2 + sin * stor1;
    a = cos * stor1 - sin * stor2;
}

// Back substitution of an upper triangular band matrix of bandwidth k.
void back_substitute(Mat& a, const Vec& z, std::ptrdiff_t n, std::ptrdiff_t k, Vec& c) {
    const std::ptrdiff_t k1 = k - 1;
    c(n) = z(n) / a(n, 1);
    std::ptrdiff_t i = n - 1;
    for (std::ptrdiff_t j = 2; j <= n; ++j) {
        double store = z(i);
        const std::ptrdiff_t i1 = j <= k1 ? j - 1 : k1;
        std::ptrdiff_t m = i;
        for (std::ptrdiff_t l = 1; l <= i1; ++l) {
            ++m;
            store -= c(m) * a(i, l + 1);
        }
        c(i) = store / a(i, 1);
        --i;
    }
}

// The jumps of the k-th derivative of the B-splines at the interior knots.
void derivative_jumps(const Vec& t, std::ptrdiff_t n, std::ptrdiff_t k2, Mat& b) {
    const std::ptrdiff_t k1 = k2 - 1;
    const std::ptrdiff_t k = k1 - 1;
    const std::ptrdiff_t nk1 = n - k1;
    const std::ptrdiff_t nrint = nk1 - k;
    const double fac = double(nrint) / (t(nk1 + 1) - t(k1));
    double h[13];
    for (std::ptrdiff_t l = k2; l <= nk1; ++l) {
        const std::ptrdiff_t lmk = l - k1;
        for (std::ptrdiff_t j = 1; j <= k1; ++j) {
            h[j] = t(l) - t(l + j - k2);
            h[j + k1] = t(l) - t(l + j);
        }
        std::ptrdiff_t lp = lmk;
        for (std::ptrdiff_t j = 1; j <= k2; ++j) {
            std::ptrdiff_t jk = j;
            double prod = h[j];
            for (std::ptrdiff_t i = 1; i <= k; ++i) {
                ++jk;
                prod = prod * h[jk] * fac;
            }
            b(lmk, j) = (t(lp + k1) - t(lp)) / prod;
            ++lp;
        }
    }
}

// The next smoothing parameter from three points of f(p) - s.
double rational_step(double& p1, double& f1, double p2, double f2, double& p3, double& f3) {
    double p = 0.0;
    if (p3 > 0.0) {
        const double h1 = f1 * (f2 - f3);
        const double h2 = f2 * (f3 - f1);
        const double h3 = f3 * (f1 - f2);
        p = -(p1 * p2 * h3 + p2 * p3 * h1 + p3 * p1 * h2) / (p1 * h1 + p2 * h2 + p3 * h3);
    } else {
        p = (p1 * (f1 - f3) * f2 - p2 * (f2 - f3) * f1) / ((f1 - f2) * f3);
    }
    if (f2 < 0.0) {
        p3 = p2;
        f3 = f2;
    } else {
        p1 = p2;
        f1 = f2;
    }
    return p;
}

// Adds one knot inside the interval of largest residual that still holds
// data points, at its middle data point.
bool add_knot(const Vec& x, Vec& t, std::ptrdiff_t& n, Vec& fpint, std::vector<std::ptrdiff_t>& nrdata,
              std::ptrdiff_t& nrint) {
    const std::ptrdiff_t k = (n - nrint - 1) / 2;
    double fpmax = 0.0;
    std::ptrdiff_t number = 0;
    std::ptrdiff_t maxpt = 0;
    std::ptrdiff_t maxbeg = 0;
    std::ptrdiff_t jbegin = 1;
    for (std::ptrdiff_t j = 1; j <= nrint; ++j) {
        const std::ptrdiff_t jpoint = nrdata[static_cast<std::size_t>(j)];
        if (!(fpmax >= fpint(j) || jpoint == 0)) {
            fpmax = fpint(j);
            number = j;
            maxpt = jpoint;
            maxbeg = jbegin;
        }
        jbegin += jpoint + 1;
    }
    if (number == 0) return false;  // no interval holds a data point
    const std::ptrdiff_t ihalf = maxpt / 2 + 1;
    const std::ptrdiff_t nrx = maxbeg + ihalf;
    const std::ptrdiff_t next = number + 1;
    for (std::ptrdiff_t j = next; j <= nrint; ++j) {
        const std::ptrdiff_t jj = next + nrint - j;
        fpint(jj + 1) = fpint(jj);
        nrdata[static_cast<std::size_t>(jj + 1)] = nrdata[static_cast<std::size_t>(jj)];
        t(jj + k + 1) = t(jj + k);
    }
    nrdata[static_cast<std::size_t>(number)] = ihalf - 1;
    nrdata[static_cast<std::size_t>(next)] = maxpt - ihalf;
    const double am = double(maxpt);
    fpint(number) = fpmax * double(nrdata[static_cast<std::size_t>(number)]) / am;
    fpint(next) = fpmax * double(nrdata[static_cast<std::size_t>(next)]) / am;
    t(next + k) = x(nrx);
    ++n;
    ++nrint;
    return true;
}

}  // namespace

double SmoothingSpline::operator()(double x) const {
    const auto n = static_cast<std::ptrdiff_t>(t.size());
    const std::ptrdiff_t k1 = k + 1;
    const std::ptrdiff_t nk1 = n - k1;
    // The knot interval t(l) <= x < t(l+1), l in k+1 … n-k-1 counted from 1;
    // outside the knots the end intervals extend.
    const auto first = t.begin() + k1;
    const auto last = t.begin() + nk1;
    const std::ptrdiff_t l = std::clamp<std::ptrdiff_t>(std::upper_bound(first, last, x) - t.begin(), k1, nk1);
    double h[7] = {};
    bspline_values(KnotView{t.data()}, k, x, l, h);
    double sum = 0.0;
    for (std::ptrdiff_t j = 1; j <= k1; ++j) sum += c[static_cast<std::size_t>(l - k1 + j - 1)] * h[j];
    return sum;
}

SmoothingSpline fit_smoothing_spline(const std::vector<double>& xs, const std::vector<double>& ys,
                                     const std::vector<double>& ws, int k, double s) {
    const auto m = static_cast<std::ptrdiff_t>(xs.size());
    if (k < 1 || k > 5) throw ValueError("the spline degree must lie between 1 and 5");
    if (ys.size() != xs.size() || ws.size() != xs.size())
        throw ValueError("x, y and the weights must be of the same length");
    if (m <= k) throw ValueError("the spline needs more points than its degree");
    if (!(s >= 0.0)) throw ValueError("the smoothing factor must not be negative");
    for (std::ptrdiff_t i = 0; i < m; ++i) {
        if (!(ws[std::size_t(i)] > 0.0)) throw ValueError("the weights must be positive");
        if (i > 0 && !(xs[std::size_t(i)] > xs[std::size_t(i - 1)]))
            throw ValueError("x must increase strictly");
    }
    if (!std::all_of(ys.begin(), ys.end(), [](double v) { return std::isfinite(v); }))
        throw ValueError("y must be finite");

    Vec x{std::size_t(m)}, y{std::size_t(m)}, w{std::size_t(m)};
    for (std::ptrdiff_t i = 1; i <= m; ++i) {
        x(i) = xs[std::size_t(i - 1)];
        y(i) = ys[std::size_t(i - 1)];
        w(i) = ws[std::size_t(i - 1)];
    }
    const double xb = x(1);
    const double xe = x(m);
    const std::ptrdiff_t k1 = k + 1;
    const std::ptrdiff_t k2 = k1 + 1;
    const std::ptrdiff_t nmin = 2 * k1;
    const std::ptrdiff_t nmax = m + k1;
    const std::ptrdiff_t nest = nmax;
    const double acc = TOLERANCE * s;
    // A smoothing fit first grows its knots up to max(m/2, 2k+2): one
    // least-squares fit is always taken at that count, and the next step
    // from it adds a single knot (the reference implementation stops at
    // this first storage bound and resumes with a larger one).
    std::ptrdiff_t knot_stop = s > 0.0 ? std::max<std::ptrdiff_t>(m / 2, nmin) : nest;

    Vec t{std::size_t(nest)}, c{std::size_t(nest)}, z{std::size_t(nest)}, fpint{std::size_t(nest)};
    std::vector<std::ptrdiff_t> nrdata(std::size_t(nest) + 1, 0);
    Mat a{std::size_t(nest), std::size_t(k1)}, g{std::size_t(nest), std::size_t(k2)};
    Mat b{std::size_t(nest), std::size_t(k2)}, q{std::size_t(m), std::size_t(k1)};
    double h[7] = {};

    std::ptrdiff_t n = 0;
    int ier = 0;
    double fp = 0.0, fp0 = 0.0, fpold = 0.0, fpms = 0.0;
    std::ptrdiff_t nplus = 0;

    // Knots of the interpolating spline.
    const auto interpolation_knots = [&] {
        const std::ptrdiff_t mk1 = m - k1;
        if (mk1 == 0) return;
        const std::ptrdiff_t k3 = k / 2;
        std::ptrdiff_t i = k2;
        std::ptrdiff_t j = k3 + 2;
        for (std::ptrdiff_t l = 1; l <= mk1; ++l, ++i, ++j) t(i) = k3 * 2 == k ? (x(j) + x(j - 1)) * 0.5 : x(j);
    };

    if (s == 0.0) {
        n = nmax;
        interpolation_knots();
    } else {
        n = nmin;
        fpold = 0.0;
        nplus = 0;
        nrdata[1] = m - 2;
    }

    bool done = false;          // the least-squares spline is the answer
    bool smoothing = false;     // go on to the search for p
    for (std::ptrdiff_t iter = 1; iter <= m && !done && !smoothing; ++iter) {
        if (n == nmin) ier = -2;
        std::ptrdiff_t nrint = n - nmin + 1;
        const std::ptrdiff_t nk1 = n - k1;
        for (std::ptrdiff_t j = 1, i = n; j <= k1; ++j, --i) {
            t(j) = xb;
            t(i) = xe;
        }
        // The least-squares spline on these knots, by Givens rotations of
        // the observation matrix, row by row.
        fp = 0.0;
        for (std::ptrdiff_t i = 1; i <= nk1; ++i) {
            z(i) = 0.0;
            for (std::ptrdiff_t j = 1; j <= k1; ++j) a(i, j) = 0.0;
        }
        std::ptrdiff_t l = k1;
        for (std::ptrdiff_t it = 1; it <= m; ++it) {
            const double xi = x(it);
            const double wi = w(it);
            double yi = y(it) * wi;
            while (!(xi < t(l + 1) || l == nk1)) ++l;
            bspline_values(t, k, xi, l, h);
            for (std::ptrdiff_t i = 1; i <= k1; ++i) {
                q(it, i) = h[i];
                h[i] *= wi;
            }
            std::ptrdiff_t j = l - k1;
            for (std::ptrdiff_t i = 1; i <= k1; ++i) {
                ++j;
                const double piv = h[i];
                if (piv == 0.0) continue;
                double cs = 0.0, sn = 0.0;
                givens(piv, a(j, 1), cs, sn);
                rotate(cs, sn, yi, z(j));
                if (i == k1) break;
                std::ptrdiff_t i2 = 1;
                for (std::ptrdiff_t i1 = i + 1; i1 <= k1; ++i1) {
                    ++i2;
                    rotate(cs, sn, h[i1], a(j, i2));
                }
            }
            fp += yi * yi;
        }
        if (ier == -2) fp0 = fp;
        back_substitute(a, z, nk1, k1, c);
        fpms = fp - s;
        if (std::abs(fpms) < acc) {
            done = true;
            break;
        }
        if (fpms < 0.0) {
            smoothing = true;
            break;
        }
        if (n == nmax) {
            ier = -1;
            done = true;
            break;
        }
        // How many knots to add.
        if (ier != 0) {
            nplus = 1;
            ier = 0;
        } else {
            std::ptrdiff_t npl1 = nplus * 2;
            const double rn = double(nplus);
            if (fpold - fp > acc) {
                // Only values up to nplus * 2 count below: a larger (or NaN)
                // ratio keeps that value instead of overflowing the integer.
                const double ratio = rn * fpms / (fpold - fp);
                if (ratio < double(npl1)) npl1 = static_cast<std::ptrdiff_t>(std::max(ratio, 0.0));
            }
            nplus = std::min(nplus * 2, std::max({npl1, nplus / 2, std::ptrdiff_t{1}}));
        }
        fpold = fp;
        // The weighted residual sum per knot interval; a point on a knot
        // counts half to each side.
        double fpart = 0.0;
        std::ptrdiff_t i = 1;
        l = k2;
        bool fresh = false;
        for (std::ptrdiff_t it = 1; it <= m; ++it) {
            if (x(it) >= t(l) && l <= nk1) {
                fresh = true;
                ++l;
            }
            double term = 0.0;
            std::ptrdiff_t l0 = l - k2;
            for (std::ptrdiff_t j = 1; j <= k1; ++j) term += c(++l0) * q(it, j);
            term = (w(it) * (term - y(it))) * (w(it) * (term - y(it)));
            fpart += term;
            if (!fresh) continue;
            const double store = term * 0.5;
            fpint(i) = fpart - store;
            ++i;
            fpart = store;
            fresh = false;
        }
        fpint(nrint) = fpart;
        for (std::ptrdiff_t added = 1; added <= nplus; ++added) {
            if (!add_knot(x, t, n, fpint, nrdata, nrint)) break;
            if (n == nmax) {
                interpolation_knots();
                break;
            }
            if (n == knot_stop) {
                knot_stop = nest;
                ier = 1;
                break;
            }
        }
    }

    if (smoothing && ier != -2) {
        // The smoothing parameter p: the rows of the jump matrix, weighted
        // 1/p, rotated into the triangular observation matrix.
        const std::ptrdiff_t nk1 = n - k1;
        derivative_jumps(t, n, k2, b);
        double p1 = 0.0, f1 = fp0 - s, p3 = -1.0, f3 = fpms;
        double p = 0.0;
        for (std::ptrdiff_t i = 1; i <= nk1; ++i) p += a(i, 1);
        p = double(nk1) / p;
        bool ich1 = false, ich3 = false;
        const std::ptrdiff_t n8 = n - nmin;
        for (int iter = 1; iter <= MAX_ITERATIONS; ++iter) {
            const double pinv = 1.0 / p;
            for (std::ptrdiff_t i = 1; i <= nk1; ++i) {
                c(i) = z(i);
                g(i, k2) = 0.0;
                for (std::ptrdiff_t j = 1; j <= k1; ++j) g(i, j) = a(i, j);
            }
            for (std::ptrdiff_t it = 1; it <= n8; ++it) {
                double hb[8] = {};
                for (std::ptrdiff_t i = 1; i <= k2; ++i) hb[i] = b(it, i) * pinv;
                double yi = 0.0;
                for (std::ptrdiff_t j = it; j <= nk1; ++j) {
                    const double piv = hb[1];
                    double cs = 0.0, sn = 0.0;
                    givens(piv, g(j, 1), cs, sn);
                    rotate(cs, sn, yi, c(j));
                    if (j == nk1) break;
                    const std::ptrdiff_t i2 = j > n8 ? nk1 - j : k1;
                    for (std::ptrdiff_t i = 1; i <= i2; ++i) {
                        const std::ptrdiff_t i1 = i + 1;
                        rotate(cs, sn, hb[i1], g(j, i1));
                        hb[i] = hb[i1];
                    }
                    hb[i2 + 1] = 0.0;
                    // Once the row is used up the remaining rotations are
                    // the identity: stop early.
                    if (std::all_of(hb + 1, hb + k2 + 1, [](double v) { return v == 0.0; })) break;
                }
            }
            Vec solved{std::size_t(nest)};
            back_substitute(g, c, nk1, k2, solved);
            for (std::ptrdiff_t i = 1; i <= nk1; ++i) c(i) = solved(i);
            fp = 0.0;
            std::ptrdiff_t l = k2;
            for (std::ptrdiff_t it = 1; it <= m; ++it) {
                if (x(it) >= t(l) && l <= nk1) ++l;
                std::ptrdiff_t l0 = l - k2;
                double term = 0.0;
                for (std::ptrdiff_t j = 1; j <= k1; ++j) term += c(++l0) * q(it, j);
                fp += (w(it) * (term - y(it))) * (w(it) * (term - y(it)));
            }
            fpms = fp - s;
            if (std::abs(fpms) < acc) break;
            if (iter == MAX_ITERATIONS) {
                ier = 3;
                break;
            }
            const double p2 = p;
            const double f2 = fpms;
            bool next_p = false;
            if (!ich3) {
                if (!((f2 - f3) > acc)) {
                    // p was too large.
                    p3 = p2;
                    f3 = f2;
                    p *= 0.04;
                    if (p <= p1) p = p1 * 0.9 + p2 * 0.1;
                    next_p = true;
                } else if (f2 < 0.0) {
                    ich3 = true;
                }
            }
            if (next_p) continue;
            if (!ich1) {
                if (!((f1 - f2) > acc)) {
                    // p was too small.
                    p1 = p2;
                    f1 = f2;
                    p /= 0.04;
                    if (p3 >= 0.0 && p >= p3) p = p2 * 0.1 + p3 * 0.9;
                    continue;
                }
                if (f2 > 0.0) ich1 = true;
            }
            if (f2 >= f1 || f2 <= f3) {
                ier = 2;
                break;
            }
            p = rational_step(p1, f1, p2, f2, p3, f3);
        }
    }

    SmoothingSpline spline;
    spline.k = k;
    spline.fp = fp;
    spline.ier = ier;
    spline.t.assign(t.v.begin() + 1, t.v.begin() + 1 + n);
    spline.c.assign(c.v.begin() + 1, c.v.begin() + 1 + (n - k1));
    return spline;
}

}  // namespace vexo::builder::construction::sheetglyph
