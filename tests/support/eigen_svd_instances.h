// Eigen's Quaternion::FromTwoVectors, the tests' reference for the shortest arc between two
// directions, falls back on a singular value decomposition of a 2 x 3 matrix (JacobiSVD) for
// nearly opposite directions, and compiling that decomposition takes a dozen seconds in every
// translation unit that uses it. A test source that calls FromTwoVectors includes this header:
// its decompositions are then the ones compiled once in eigen_svd_instances.cpp (the library
// jx_eigen_instances, see cmake/jx.cmake), the same code, compiled with the same options.
#pragma once

#include <Eigen/Geometry>
#include <Eigen/SVD>

extern template class Eigen::JacobiSVD<Eigen::Matrix<double, 2, 3>>;
extern template class Eigen::JacobiSVD<Eigen::Matrix<float, 2, 3>>;
